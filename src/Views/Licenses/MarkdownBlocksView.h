#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

// One notice drawn from its Markdown (MarkdownBlocks.h): a column (spacing 14) of
//   title      inline text, about 1.25 × the body font, semibold
//   heading    inline text, body font semibold, 6 more above
//   paragraph  inline text, body font, selectable
//   list       rows (spacing 4) of "•" and the item's inline text (spacing 8)
// Texts are rich-text labels whose links are reported through linkActivated and
// never opened by the label itself. Colours come from the palette (textPrimary in
// the application's appearances); links are drawn in AppTheme.accent and follow a
// change of appearance. Main thread.
namespace quill {

class MarkdownBlocksView final : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownBlocksView(const QString& source, QWidget* parent = nullptr);

signals:
    void linkActivated(const QUrl& url);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLinkColour();

    std::vector<std::pair<QLabel*, QString>> linkedLabels_;  // label, its HTML
};

}  // namespace quill
