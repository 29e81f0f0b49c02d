#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>


using namespace quill;
using namespace quill::test;

namespace {

std::array<int, 4> rgbaAt(const QImage& image, int x, int y) {
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

const std::array<int, 4> tint{120, 32, 32, 140};
const std::array<int, 4> clear{0, 0, 0, 0};

// An editor with a painted mask whose overlay clock the test moves by hand.
struct OverlayEditor {
    std::shared_ptr<EditorViewModel> editor = EditorViewModel::create();
    double now = 100;

    OverlayEditor() {
        EditorViewModel::LoadRequest request;
        request.image = QImage(64, 48, QImage::Format_RGBA8888);
        request.image.fill(QColor(90, 90, 90));
        request.showImmediately = false;  // no preview render asks for refreshes of its own
        editor->loadImage(request);
        // Every reading a little later than the one before, so that each start and end
        // of a rebuild changes lastInpaintOverlayRefresh.
        editor->setInpaintOverlayClock([this] { return now += 1e-6; });
        editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(64, 48, std::vector<std::uint8_t>(64 * 48, 255)));
        editor->updateHasInpaintMask();
    }
    bool refreshRunning() const {
        const TaskHandle& task = editor->inpaintOverlayRefreshTask();
        return task.isValid() && !task.isFinished();
    }
};

}  // namespace

TEST(EditorInpaintOverlay, TheDirectPathTintsTheMaskAtMostMaxSideLong) {
    std::vector<std::uint8_t> bytes(2000 * 1000, 0);
    for (int y = 0; y < 1000; ++y) std::fill_n(bytes.begin() + y * 2000, 1000, 255);  // the left half
    const auto overlay = EditorViewModel::renderInpaintMaskOverlay(2000, 1000, bytes, EditAdjustments{},
                                                                   RenderContext(), 960);
    ASSERT_TRUE(overlay.has_value());
    EXPECT_EQ(overlay->size(), QSize(960, 480));
    EXPECT_EQ(rgbaAt(*overlay, 10, 10), tint);
    EXPECT_EQ(rgbaAt(*overlay, 950, 470), clear);
}

TEST(EditorInpaintOverlay, TheGeometryPathTurnsTheMaskWithThePhoto) {
    // A 40 × 20 mask painted in its left quarter, turned a quarter to the left: the
    // left edge is shown at the bottom.
    std::vector<std::uint8_t> bytes(40 * 20, 0);
    for (int y = 0; y < 20; ++y) std::fill_n(bytes.begin() + y * 40, 10, 255);
    EditAdjustments turned;
    turned.rotationDegrees = 90;
    const auto overlay = EditorViewModel::renderInpaintMaskOverlay(40, 20, bytes, turned, RenderContext(), 960);
    ASSERT_TRUE(overlay.has_value());
    EXPECT_EQ(overlay->size(), QSize(20, 40));
    EXPECT_EQ(rgbaAt(*overlay, 10, 38), tint);
    EXPECT_EQ(rgbaAt(*overlay, 10, 1), clear);
}

TEST(EditorInpaintOverlay, ClearingWhileARebuildRunsLeavesNoOverlay) {
    OverlayEditor o;
    {
        PoolBlocker blocker;
        o.editor->refreshInpaintMaskOverlay(false);
        ASSERT_TRUE(o.refreshRunning());
        o.editor->prepareInpaintMaskCanvas(false);
    }
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    EXPECT_TRUE(o.editor->inpaintMaskOverlay().isNull());

    // Without a clear, the rebuild is installed.
    OverlayEditor shown;
    const int revision = shown.editor->inpaintMaskOverlayRevision();
    shown.editor->refreshInpaintMaskOverlay(false);
    ASSERT_TRUE(waitUntil([&] { return !shown.editor->inpaintMaskOverlay().isNull(); }));
    EXPECT_EQ(shown.editor->inpaintMaskOverlayRevision(), revision + 1);
}

TEST(EditorInpaintOverlay, ThrottledRefreshesStartAnIntervalApartAndNeverOverlap) {
    OverlayEditor o;
    // Each change of lastInpaintOverlayRefresh is a start, or (with a new revision) the
    // end of a rebuild.
    struct Event {
        double time;
        bool finished;
    };
    std::vector<Event> events;
    int revision = o.editor->inpaintMaskOverlayRevision();
    int overlapping = 0;
    QObject::connect(o.editor.get(), &EditorViewModel::lastInpaintOverlayRefreshChanged, [&] {
        const bool finished = o.editor->inpaintMaskOverlayRevision() != revision;
        revision = o.editor->inpaintMaskOverlayRevision();
        if (!finished && !events.empty() && !events.back().finished) ++overlapping;
        events.push_back({o.editor->lastInpaintOverlayRefresh(), finished});
    });
    // A preview render every 20 ms (by the overlay's clock), each asking for a
    // throttled refresh, until three rebuilds have finished.
    const auto finishedCount = [&] { return std::ranges::count_if(events, [](const Event& e) { return e.finished; }); };
    const double start = o.now;
    QDeadlineTimer deadline(std::chrono::seconds(20));
    while (finishedCount() < 3 && !deadline.hasExpired()) {
        o.now += 0.02;
        o.editor->refreshInpaintMaskOverlay(true);
        QTest::qWait(20);
    }
    o.editor->prepareInpaintMaskCanvas(false);
    const double elapsed = o.now - start;

    int starts = 0;
    std::optional<double> lastEnd;
    for (const Event& e : events) {
        if (e.finished) {
            lastEnd = e.time;
            continue;
        }
        ++starts;
        if (lastEnd) {
            EXPECT_GE(e.time - *lastEnd, EditorViewModel::kInpaintOverlayRefreshInterval - 1e-9);
        }
    }
    EXPECT_EQ(overlapping, 0);
    // At most one rebuild per twelfth of a second, never one per render.
    EXPECT_GE(starts, 3);
    EXPECT_LE(starts, int(elapsed / EditorViewModel::kInpaintOverlayRefreshInterval) + 1);
}
