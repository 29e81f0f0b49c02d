#pragma once
#include <QLabel>
#include <QString>

// Names that come from files (a LUT's TITLE, file and folder names of a pack)
// shown as plain text only: control characters become spaces, and a label never
// interprets them as rich text or, on a button, as a mnemonic.
namespace quill {

// `text` with every control, line- and paragraph-separator character replaced by a space.
QString plainName(const QString& text);
// `plainName(text)` with "&" doubled, for a button's or check box's text.
QString plainButtonText(const QString& text);

// A one-line label of plain text that elides in the middle when it lacks room.
class ElidedNameLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedNameLabel(QWidget* parent = nullptr);
    void setName(const QString& name);
    const QString& name() const { return name_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString name_;
};

}  // namespace quill
