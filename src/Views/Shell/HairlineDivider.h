#pragma once

#include <QWidget>

// A one-point line across the width in the appearance's hairline colour, redrawn
// from the current palette (so it follows light and dark). Main thread.
namespace quill {

class HairlineDivider final : public QWidget {
public:
    explicit HairlineDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quill
