#include "Library/LibraryTestSupport.h"
#include "Library/MacWorkspaceModel.h"
#include "Library/ThumbnailImageLoading.h"
#include "Library/ThumbnailLoadLimiter.h"
#include "Render/DecodeWorkerPool.h"

#include <QImage>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quill;

namespace {

// A decoder that waits at a latch for every image and records the order of its calls.
class LatchedDecoder {
public:
    LatchedDecoder() {
        setThumbnailImageDecoderForTesting([this](const QString& path, const CancellationToken& token) -> std::optional<Bitmap> {
            {
                QMutexLocker lock(&mutex_);
                started_.append(path);
            }
            latch_.acquire();
            if (token.isCancelled()) return std::nullopt;
            return *Bitmap::allocate(32, 24);
        });
    }
    ~LatchedDecoder() {
        latch_.release(100);  // no decode stays blocked
        test::waitUntil([] { return ThumbnailLoadLimiter::shared().inFlight() == 0; });
        setThumbnailImageDecoderForTesting({});
    }
    void open(int n = 1) { latch_.release(n); }
    QStringList started() const {
        QMutexLocker lock(&mutex_);
        return started_;
    }

private:
    mutable QMutex mutex_;
    QStringList started_;
    QSemaphore latch_;
};

}  // namespace

TEST(MacWorkspaceModelThumbnails, LoadsTwoAtATimeOldestFirstAndSkipsCancelledOnes) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    LatchedDecoder decoder;
    auto& limiter = ThumbnailLoadLimiter::shared();

    CancellationToken cancelled;
    cancelled.cancel();
    m->loadThumbnail("/p/early.jpg", cancelled);
    EXPECT_EQ(limiter.inFlight(), 0);

    CancellationToken dropped;
    for (const char* name : {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"}) m->loadThumbnail(name, {});
    m->loadThumbnail("/p/4.jpg", dropped);
    m->loadThumbnail("/p/5.jpg", {});
    ASSERT_TRUE(test::waitUntil([&] { return decoder.started().size() == 2; }));
    EXPECT_EQ(limiter.inFlight(), 2);
    EXPECT_EQ(limiter.waiting(), 3);
    limiter.cancel(dropped);  // the cell of 4.jpg scrolled away while it waited
    EXPECT_EQ(limiter.waiting(), 2);

    // The first two decode side by side; the waiters get their slots in the order they asked.
    decoder.open();
    ASSERT_TRUE(test::waitUntil([&] { return decoder.started().size() == 3; }));
    EXPECT_EQ(decoder.started().at(2), "/p/3.jpg");
    EXPECT_EQ(limiter.inFlight(), 2);
    decoder.open();
    ASSERT_TRUE(test::waitUntil([&] { return decoder.started().size() == 4; }));
    EXPECT_EQ(decoder.started().at(3), "/p/5.jpg");
    decoder.open(2);
    ASSERT_TRUE(test::waitUntil([&] { return m->thumbnailCache().imageCount() == 4; }));
    QStringList firstTwo = decoder.started().mid(0, 2);
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (QStringList{"/p/1.jpg", "/p/2.jpg"}));
    for (const char* name : {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/5.jpg"}) EXPECT_EQ(m->thumbnailCache().image(name).width(), 32);
    EXPECT_TRUE(m->thumbnailCache().image("/p/4.jpg").isNull());
    EXPECT_TRUE(m->thumbnailCache().image("/p/early.jpg").isNull());
    EXPECT_LE(limiter.highWater(), 2);
    EXPECT_TRUE(test::waitUntil([&] { return limiter.inFlight() == 0; }));
}

TEST(MacWorkspaceModelThumbnails, ResultsOfStaleLoadsAreDropped) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    LatchedDecoder decoder;
    auto& cache = m->thumbnailCache();
    cache.setImage(*Bitmap::allocate(8, 8), "/p/shown.jpg");
    auto shown = cache.entry("/p/shown.jpg");

    // In flight: a memory warning, a rename of the file, a new folder listing.
    m->loadThumbnail("/p/a.jpg", {});
    m->loadThumbnail("/p/c.jpg", {});
    ASSERT_TRUE(test::waitUntil([&] { return decoder.started().size() == 2; }));
    QSignalSpy reload(m.get(), &MacWorkspaceModel::thumbnailsNeedReloadChanged);
    m->handleMemoryPressure();
    EXPECT_FALSE(shown->hasImage());
    EXPECT_EQ(m->thumbnailGeneration(), 1);
    EXPECT_TRUE(m->thumbnailsNeedReload());
    EXPECT_EQ(reload.count(), 1);
    decoder.open(2);
    ASSERT_TRUE(test::waitUntil([&] { return ThumbnailLoadLimiter::shared().inFlight() == 0; }));
    test::processEvents();
    EXPECT_TRUE(cache.image("/p/a.jpg").isNull());

    m->loadThumbnail("/p/b.jpg", {});
    ASSERT_TRUE(test::waitUntil([&] { return decoder.started().size() == 3; }));
    cache.removeImage("/p/b.jpg");  // renamed meanwhile: the entry's revision moved
    decoder.open();
    ASSERT_TRUE(test::waitUntil([&] { return ThumbnailLoadLimiter::shared().inFlight() == 0; }));
    test::processEvents();
    EXPECT_TRUE(cache.image("/p/b.jpg").isNull());

    // A cell that lets go while its decode runs: the decode is told, nothing is stored.
    CancellationToken gone;
    m->loadThumbnail("/p/gone.jpg", gone);
    ASSERT_TRUE(test::waitUntil([&] { return decoder.started().size() == 4; }));
    ThumbnailLoadLimiter::shared().cancel(gone);
    decoder.open();
    ASSERT_TRUE(test::waitUntil([&] { return ThumbnailLoadLimiter::shared().inFlight() == 0; }));
    test::processEvents();
    EXPECT_TRUE(cache.image("/p/gone.jpg").isNull());

    // A later load for the same file, with nothing stale, stores its image.
    m->loadThumbnail("/p/b.jpg", {});
    decoder.open();
    EXPECT_TRUE(test::waitUntil([&] { return !cache.image("/p/b.jpg").isNull(); }));
}

// A file whose decode runs away costs the decode worker, not the application: its cell
// keeps the placeholder, the next file's thumbnail still comes, and loading it again
// (a reload, another view of it) decodes nothing.
TEST(MacWorkspaceModelThumbnails, AFileThatRunsAwayKeepsThePlaceholderAndIsNotDecodedAgain) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory leaves the worker without a memory limit";
#endif
    test::WorkspaceFixture f;
    const auto m = f.make();
    test::TempDir dir;
    const QString runaway = dir.file(QStringLiteral("runaway.jpg"));
    ASSERT_TRUE(test::writeFile(runaway, decodeworker::kRunawayMemoryForTesting));
    const QString sound = dir.file(QStringLiteral("sound.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(sound, "PNG"));
    auto& pool = DecodeWorkerPool::shared();
    const int sent = pool.statistics().requestsSent;

    // The worker's end on the runaway file comes within the pool's own deadline, however
    // busy the machine (under the sanitizers it grows to its resident-set limit first).
    const auto workerDeadline = decodeworker::Limits{}.wallDeadline();
    m->loadThumbnail(runaway, {});
    m->loadThumbnail(sound, {});
    ASSERT_TRUE(test::waitUntil([&] { return !m->thumbnailCache().image(sound).isNull(); }, workerDeadline));
    ASSERT_TRUE(test::waitUntil([] { return ThumbnailLoadLimiter::shared().inFlight() == 0; }, workerDeadline));
    test::processEvents();
    EXPECT_TRUE(m->thumbnailCache().image(runaway).isNull());
    EXPECT_EQ(pool.statistics().requestsSent, sent + 2);

    m->handleMemoryPressure();
    m->loadThumbnail(runaway, {});
    ASSERT_TRUE(test::waitUntil([] { return ThumbnailLoadLimiter::shared().inFlight() == 0; }, workerDeadline));
    test::processEvents();
    EXPECT_TRUE(m->thumbnailCache().image(runaway).isNull());
    EXPECT_EQ(pool.statistics().requestsSent, sent + 2);
}
