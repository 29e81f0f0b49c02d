#pragma once
#include "Views/Shell/AppTheme.h"

#include <QLabel>

// A label whose text colour is one of the palette's dynamic colours, resolved
// against the label's own palette whenever that changes, so it follows the light
// and dark appearance. Main thread only.
namespace quill {

class ToneLabel final : public QLabel {
public:
    ToneLabel(const QString& text, DynamicColor color, const QFont& font, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();

    DynamicColor color_;
};

}  // namespace quill
