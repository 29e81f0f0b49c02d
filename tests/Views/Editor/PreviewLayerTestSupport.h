#pragma once
#include "Views/Editor/ZoomablePreview.h"

#include "ZoomTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <gtest/gtest.h>

#include <vector>

namespace quill::test {

// Records the regions painted on a widget.
class PaintRecorder final : public QObject {
public:
    std::vector<QRegion> regions;
    QRegion all() const {
        QRegion united;
        for (const QRegion& r : regions) united += r;
        return united;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A 2000 × 1500 photo at 72 dpi (2000 × 1500 pt on the 1× offscreen screen) in an
// 800 × 600 preview inside a window, at 100 % and moved so that the preview's
// points are the content's points.
class PreviewLayerTest : public ::testing::Test {
protected:
    ZoomWorkspace fixture;
    std::shared_ptr<MacWorkspaceModel> workspace = fixture.make();
    QWidget window;
    ZoomablePreview* preview = new ZoomablePreview(workspace, &window);

    void SetUp() override {
        window.resize(800, 600);
        preview->resize(800, 600);
        preview->setImagePixelSize({2000, 1500});
        preview->setImageDPI(72);
        window.show();
        workspace->applyPreviewZoom({1, false, QSizeF(600, 450)});
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held = Qt::LeftButton) {
        QMouseEvent event(type, at, preview->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(preview, &event);
    }
    void press(QPointF at) { mouse(QEvent::MouseButtonPress, at); }
    void moveTo(QPointF at) { mouse(QEvent::MouseMove, at); }
    void hoverTo(QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton); }
    void release(QPointF at) { mouse(QEvent::MouseButtonRelease, at, Qt::NoButton); }
};

}  // namespace quill::test
