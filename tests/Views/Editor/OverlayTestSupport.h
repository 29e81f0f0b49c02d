#pragma once
#include <QMouseEvent>
#include <QWidget>

#include <vector>

namespace quill::test {

// A parent that records the presses its children leave to it.
class PressRecorder final : public QWidget {
public:
    std::vector<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->position().toPoint()); }
};

}  // namespace quill::test
