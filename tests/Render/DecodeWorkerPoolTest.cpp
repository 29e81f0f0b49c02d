/*
 * Runs real decoder processes through the pool and compares what comes back with the same decode
 * done in this process. The tests cover good files, files that are no image, decodes that exceed
 * their limits, cancelling, several threads at once and a pool without a worker. The pool's
 * counters of started workers and sent requests show what a result alone cannot: whether a worker
 * was reused, or an answer was given without decoding. The last test needs no process and checks
 * the frames exchanged with the worker.
 */
#include "Render/DecodeWorkerPool.h"

#include "Render/ContainedDecoding.h"
#include "Render/ImageOpenPreviewPayload.h"
#include "Render/ThumbnailDiskCaching.h"
#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace quill {
namespace {

using Failure = ContainedDecodeError::Kind;

// GCC defines the macro when it builds with ThreadSanitizer. The runaway test uses the constant to
// leave out its memory case.
constexpr bool kUnderThreadSanitizer =
#if defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// GoogleTest makes a new fixture object for each test, so the directory and the files written to
// it are not shared between tests.
class DecodeWorkerPoolTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) { return test::writeFixture(dir_.file(name), bytes); }
    QString rawFixture(const QString& name) {
        QFile file(test::fixturePath(QStringLiteral("raw/") + name));
        // A fixture that cannot be opened becomes an empty file, so the trouble shows up where the
        // test decodes it and not here.
        return write(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    // Small limits, so that a runaway request ends soon and cheaply.
    static decodeworker::Limits smallLimits() { return {.memoryBudgetMiB = 256, .cpuSeconds = 1}; }

    test::TempDir dir_;
    const QString worker_ = DecodeWorkerPool::decodeWorkerPath();
};

TEST_F(DecodeWorkerPoolTest, TheWorkerGivesWhatTheDecodeInThisProcessGives) {
    ASSERT_FALSE(worker_.isEmpty());
    const std::vector<QString> files{
        write("turned.jpg", test::makeJpeg(test::quadrantPattern(640, 480), {{"Exif.Image.Orientation", "6"}})),
        write("plain.png", test::makePng(test::quadrantPattern(300, 500), {{"Exif.Image.Model", "Scanner"}})),
        write("photo.heic", test::makeHeic(test::noisePattern(512, 384))),
        rawFixture(QStringLiteral("photo.dng")),
        rawFixture(QStringLiteral("preview.nef")),
    };
    DecodeWorkerPool pool(worker_);
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        for (const int size : {64, 320}) {
            auto expected = loadThumbnail(path, size);
            auto contained = pool.thumbnail(path, size);
            ASSERT_TRUE(expected) << expected.error().message.toStdString();
            ASSERT_TRUE(contained) << contained.error().detail.message.toStdString();
            EXPECT_EQ(*contained, *expected);
        }
        auto properties = pool.properties(path);
        ASSERT_TRUE(properties);
        EXPECT_EQ(*properties, readImageProperties(path));
        EXPECT_TRUE(pool.firstRead(path));
    }
    // The requests are made one after another, so the pool has no need of a second worker.
    EXPECT_EQ(pool.statistics().workersStarted, 1);  // one worker served them all
    // Four for each file: two thumbnail sizes, the properties and the first read, so 20 for the
    // five files.
    EXPECT_EQ(pool.statistics().requestsSent, int(files.size()) * 4);
}

TEST_F(DecodeWorkerPoolTest, AFileThatIsNoImageComesBackWithTheDecodersReasonAndKeepsTheWorker) {
    DecodeWorkerPool pool(worker_);
    const QString text = write("notes.jpg", "plain text, no picture");
    const QString truncated = write("cut.jpg", test::makeJpeg(test::noisePattern(200, 200)).left(300));
    for (const QString& path : {text, truncated}) {
        auto contained = pool.thumbnail(path, 320);
        ASSERT_FALSE(contained);
        EXPECT_EQ(contained.error().kind, Failure::decodeFailed);
        // The reason must survive the trip between the processes, so it is compared with the one
        // the decoder gives here.
        EXPECT_EQ(contained.error().detail.kind, loadThumbnail(path, 320).error().kind);
        auto first = pool.firstRead(path);
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().detail.kind, openPreviewPayload(path).error().kind);
    }
    // For properties a text file is no failure: the request succeeds and holds an empty optional.
    // This is why value() is called first and the result compared with nullopt.
    EXPECT_EQ(pool.properties(text).value(), std::nullopt);
    // A decoder's refusal is an ordinary reply, so after two bad files and five requests the first
    // worker is still in use.
    EXPECT_EQ(pool.statistics().workersStarted, 1);
}

// A decode that runs away costs the worker, never this process: the request fails
// with the limit's reason, the next file is served by a new worker, and the file is
// not decoded again until it changes.
TEST_F(DecodeWorkerPoolTest, ARunawayDecodeEndsItsWorkerOnceAndTheNextFileIsServed) {
    const QString sound = write("sound.jpg", test::makeJpeg(test::quadrantPattern(400, 300)));
    struct Case {
        const char* marker;
        Failure expected;
    };
    for (const Case& c : {Case{decodeworker::kRunawayMemoryForTesting, Failure::memoryLimit},
                          Case{decodeworker::kRunawayTimeForTesting, Failure::timeLimit},
                          Case{decodeworker::kHangForTesting, Failure::timeLimit},  // the deadline ends it
                          Case{decodeworker::kCrashForTesting, Failure::workerFailed}}) {
        SCOPED_TRACE(c.marker);
        // ThreadSanitizer's shadow memory leaves the worker without a memory limit.
        if (kUnderThreadSanitizer && c.expected == Failure::memoryLimit) continue;
        // A new pool for each case keeps the counters and the remembered failures apart. With a
        // single worker, the next file can be served only if the ended one has been replaced.
        DecodeWorkerPool pool(worker_, smallLimits(), 1);
        const QString runaway = write(QStringLiteral("%1.jpg").arg(QLatin1String(c.marker)), c.marker);
        auto failed = pool.thumbnail(runaway, 320);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, c.expected) << failed.error().detail.message.toStdString();

        auto next = pool.thumbnail(sound, 320);
        ASSERT_TRUE(next) << next.error().detail.message.toStdString();
        EXPECT_EQ(*next, *loadThumbnail(sound, 320));
        // The worker that the runaway file ended, and the one started for the sound file.
        EXPECT_EQ(pool.statistics().workersStarted, 2);

        const int sent = pool.statistics().requestsSent;
        auto again = pool.thumbnail(runaway, 320);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind, c.expected);
        // A different kind of request for the same file also gets the remembered failure, so the
        // memory belongs to the file and not to the request.
        auto asProperties = pool.firstRead(runaway);
        ASSERT_FALSE(asProperties);
        EXPECT_EQ(asProperties.error().kind, c.expected);
        EXPECT_EQ(pool.statistics().requestsSent, sent);  // remembered, not decoded again

        // write() adds the directory itself, so the file name is taken from the path as the part
        // after the last slash. The same file is thereby overwritten.
        write(runaway.section(QLatin1Char('/'), -1), "other bytes");  // changed: worth a new try
        auto changed = pool.thumbnail(runaway, 320);
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().kind, Failure::decodeFailed);
        // Exactly one more request shows that the changed file was really tried; the kind has also
        // moved from the limit's reason to a plain decoding failure.
        EXPECT_EQ(pool.statistics().requestsSent, sent + 1);
    }
}

TEST_F(DecodeWorkerPoolTest, CancellingEndsTheRequestInFlightAndSendsNothingOnceCancelled) {
    DecodeWorkerPool pool(worker_);
    const QString path = write("spin.jpg", decodeworker::kRunawayTimeForTesting);
    CancellationToken token;
    // The token is captured by value, and cancelling the copy must reach the request that holds
    // the original. The pause gives the request time to get to the worker first.
    std::thread canceller([token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        token.cancel();
    });
    auto cancelled = pool.thumbnail(path, 320, token);
    // Joined before the first ASSERT: leaving the test with a joinable std::thread would end the
    // whole program.
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, Failure::cancelled);

    const QString sound = write("sound.png", test::makePng(test::quadrantPattern(64, 64)));
    const int sent = pool.statistics().requestsSent;
    auto before = pool.thumbnail(sound, 320, token);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().kind, Failure::cancelled);
    // With a token that is already cancelled, the request must fail before anything goes to a
    // worker, so the counter stands still.
    EXPECT_EQ(pool.statistics().requestsSent, sent);
    // A cancelled file is not remembered as a failure: asked again, it runs again.
    write("spin.jpg", "no picture");
    auto after = pool.thumbnail(path, 320);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind, Failure::decodeFailed);
    EXPECT_TRUE(pool.thumbnail(sound, 320));
}

TEST_F(DecodeWorkerPoolTest, ConcurrentRequestsShareTheWorkersAndGetTheirOwnResults) {
    DecodeWorkerPool pool(worker_, {}, 2);
    std::vector<QString> files;
    std::vector<Bitmap> expected;
    for (int i = 0; i < 6; ++i) {
        // Width and noise differ for each file, so a reply handed to the wrong thread cannot pass
        // for the right one.
        files.push_back(write(QStringLiteral("p%1.jpg").arg(i), test::makeJpeg(test::noisePattern(200 + 40 * i, 150, i + 1))));
        expected.push_back(*loadThumbnail(files.back(), 96));
    }
    std::vector<std::thread> threads;
    // One slot for each thread, so counting needs no lock. The slots are read after all threads
    // have been joined.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = 0; i < files.size(); ++i) {
                    // Each thread starts at another file: thread 2 begins with file 2 and wraps
                    // round after file 5. Different requests are therefore likely to be under way
                    // together.
                    auto thumbnail = pool.thumbnail(files[(i + std::size_t(t)) % files.size()], 96);
                    if (!thumbnail || !(*thumbnail == expected[(i + std::size_t(t)) % files.size()])) ++mismatches[t];
                }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    EXPECT_LE(pool.statistics().workersStarted, 2);
    // 4 threads, 3 rounds and 6 files make 72. Repeated thumbnails are sent again each time, so
    // the pool keeps no results of successful decodes.
    EXPECT_EQ(pool.statistics().requestsSent, 4 * 3 * 6);
}

TEST_F(DecodeWorkerPoolTest, WithoutAWorkerNothingIsDecodedAndTheRequestSaysSo) {
    const QString path = write("sound.png", test::makePng(test::quadrantPattern(64, 64)));
    // An empty path and a path where no program exists must end alike: the request fails, and
    // there is no quiet fallback to decoding in this process.
    for (const QString& missing : {QString(), dir_.file("no-such-decoder")}) {
        DecodeWorkerPool pool(missing);
        auto thumbnail = pool.thumbnail(path, 320);
        ASSERT_FALSE(thumbnail);
        EXPECT_EQ(thumbnail.error().kind, Failure::workerUnavailable);
        EXPECT_EQ(pool.statistics().requestsSent, 0);
    }
}

// Ignores the path it is given: load() returns whatever the test has put in, and store() keeps the
// last thumbnail for comparison.
class CountingCache : public ThumbnailDiskCaching {
public:
    std::optional<Bitmap> load(const QString&) override { return cached; }
    void store(const Bitmap& thumbnail, const QString&) override { stored = thumbnail; }
    std::optional<Bitmap> cached;
    Bitmap stored;
};

TEST_F(DecodeWorkerPoolTest, AContainedThumbnailOf320PixelsUsesTheDiskCacheFirst) {
    const QString path = write("sound.jpg", test::makeJpeg(test::quadrantPattern(640, 480)));
    CountingCache cache;
    cache.cached = test::solidImage(8, 8, 1, 2, 3);
    // The shared pool lives longer than this test and may have served others, so its counter is
    // compared with this starting value and not with zero.
    const int sent = DecodeWorkerPool::shared().statistics().requestsSent;
    auto hit = containedThumbnail(path, 320, {}, &cache);
    ASSERT_TRUE(hit);
    // The 8 × 8 single-colour bitmap could not have come from the 640 × 480 file, so equality
    // proves that the cache answered.
    EXPECT_EQ(*hit, *cache.cached);
    EXPECT_EQ(DecodeWorkerPool::shared().statistics().requestsSent, sent);

    cache.cached.reset();
    auto made = containedThumbnail(path, 320, {}, &cache);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, *loadThumbnail(path, 320));
    EXPECT_EQ(cache.stored, *made);
    EXPECT_EQ(DecodeWorkerPool::shared().statistics().requestsSent, sent + 1);
    EXPECT_EQ(containedPhotoFileInfo(path), readPhotoFileInfo(path));
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// What crosses the pipes: a frame that does not parse is never taken for a reply.
TEST(DecodeWorkerProtocolTest, FramesRoundTripAndDamagedOnesAreRefused) {
    using namespace decodeworker;
    const Request request{RequestKind::thumbnail, QStringLiteral("/photos/Été 1987/scan.tif"), 320};
    const auto back = decodeRequest(encodeRequest(request));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, request.kind);
    EXPECT_EQ(back->path, request.path);
    EXPECT_EQ(back->maxPixelSize, 320);

    ReplyHeader reply;
    reply.ok = true;
    reply.properties = ImageProperties{{QStringLiteral("PixelWidth"), 4000}};
    const QByteArray properties = encodeReply(RequestKind::properties, reply);
    EXPECT_EQ(decodeReply(RequestKind::properties, properties)->properties, reply.properties);
    ReplyHeader failed;
    failed.error = {ImageIOError::Kind::truncated, QStringLiteral("ends early")};
    const auto failure = decodeReply(RequestKind::thumbnail, encodeReply(RequestKind::thumbnail, failed));
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->ok);
    EXPECT_EQ(failure->error.kind, ImageIOError::Kind::truncated);

    QByteArray unknownKind = encodeRequest(request);
    // The kind is at the start of a request frame, and 42 is a value that no kind has.
    unknownKind[0] = char(42);
    QByteArray unknownError = encodeReply(RequestKind::thumbnail, failed);
    unknownError[4] = char(99);  // the error kind's low byte (after the one-byte flag)
    EXPECT_EQ(decodeRequest(unknownKind), std::nullopt);
    EXPECT_EQ(decodeRequest(encodeRequest(request).left(6)), std::nullopt);
    EXPECT_EQ(decodeReply(RequestKind::thumbnail, unknownError), std::nullopt);
    // A cut reply must be refused as a whole; returning the properties read so far would pass off
    // damage as a result.
    EXPECT_EQ(decodeReply(RequestKind::properties, properties.left(properties.size() - 3)), std::nullopt);
    // The four bytes all differ, so a writer and a reader that disagree on byte order would give
    // 0x04030201 here.
    EXPECT_EQ(frameLengthOf(frameLength(0x01020304u).constData()), 0x01020304u);
}

}  // namespace
}  // namespace quill
