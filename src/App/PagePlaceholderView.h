#pragma once
#include <QWidget>

// What a main window shows until the library's root view exists: the window's
// background (surface at the top left running to surfaceDeep at the bottom
// right) with the product's name and one line saying the library is on its way.
// Main thread.
namespace quill {

class PagePlaceholderView final : public QWidget {
    Q_OBJECT
public:
    explicit PagePlaceholderView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quill
