#pragma once
#include <QAbstractButton>
#include <QString>

// The full-width buttons of the tool panels: a centred label (an optional symbol
// icon, 6 px, then the text) in the subheadline font at semibold weight on a
// rounded rectangle of radius 10, with `verticalPadding` above and below.
//   secondary   fieldBackground fill, primaryText label, padding 10
//   prominent   accent fill, white label (Apply: padding 12; auto-enhance: 10)
// A disabled button is drawn at 45 % opacity. Main thread only.
namespace quill {

class PanelButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { secondary, prominent };

    PanelButton(const QString& text, Style style, int verticalPadding = 10, QWidget* parent = nullptr);

    // The name of a symbol drawn before the text (SymbolIcon); empty for none.
    void setSymbol(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    int verticalPadding_;
    QString symbol_;
};

}  // namespace quill
