#include "Render/LUTCubeCache.h"

#include "CubeFixtures.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quill;
using namespace quill::test;

namespace {

void setModificationTime(const QString& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

PreparedLUT parsedCube(const QByteArray& text) {
    return parseCubeLUT(text, "t.cube")->prepared();
}

TEST(LUTCubeCacheTest, UnknownIdentifiersGiveNone) {
    LUTCubeCache cache;
    EXPECT_EQ(cache.preparedLUT(QUuid::createUuid()), std::nullopt);
    cache.remove(QUuid::createUuid());  // nothing to remove: nothing happens
    EXPECT_EQ(&LUTCubeCache::shared(), &LUTCubeCache::shared());
}

TEST(LUTCubeCacheTest, PreparesOnceAndKeepsTheCubeUntilRegisteredAgain) {
    TempDir dir;
    const QString path = dir.file("look.cube");
    ASSERT_TRUE(writeFile(path, cubeText(5, warmColour)));
    LUTCubeCache cache;
    const QUuid id = QUuid::createUuid();
    cache.registerLUT(id, path);

    const auto first = cache.preparedLUT(id);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, parsedCube(cubeText(5, warmColour)));
    const auto second = cache.preparedLUT(id);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cubeData, first->cubeData);  // served from memory, not copied

    // A new file on disk is not noticed: the cube belongs to the registration.
    ASSERT_TRUE(writeFile(path, cubeText(3, identityColour)));
    EXPECT_EQ(cache.preparedLUT(id)->cubeData, first->cubeData);
    cache.registerLUT(id, path);
    EXPECT_EQ(cache.preparedLUT(id), parsedCube(cubeText(3, identityColour)));

    cache.remove(id);
    EXPECT_EQ(cache.preparedLUT(id), std::nullopt);
}

TEST(LUTCubeCacheTest, AHandedInCubeIsServedWithoutTheFile) {
    TempDir dir;
    LUTCubeCache cache;
    const QUuid id = QUuid::createUuid();
    const PreparedLUT cube = parsedCube(cubeText(4, warmColour));
    cache.registerLUT(id, dir.file("does-not-exist.cube"), cube);
    const auto served = cache.preparedLUT(id);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->cubeData, cube.cubeData);
    // Registering again without a cube drops it; the missing file then gives none.
    cache.registerLUT(id, dir.file("does-not-exist.cube"));
    EXPECT_EQ(cache.preparedLUT(id), std::nullopt);
}

TEST(LUTCubeCacheTest, AFailureIsNotRememberedEachRequestReadsTheFileAgain) {
    TempDir dir;
    const QString path = dir.file("broken.cube");
    QByteArray good = cubeText(3, identityColour);
    QByteArray broken = good;
    broken[broken.lastIndexOf('1')] = 'x';  // same size, one bad number
    ASSERT_TRUE(writeFile(path, broken));
    setModificationTime(path, 1'600'000'000);

    LUTCubeCache cache;
    const QUuid id = QUuid::createUuid();
    cache.registerLUT(id, path);
    EXPECT_EQ(cache.preparedLUT(id), std::nullopt);
    EXPECT_EQ(cache.preparedLUT(id), std::nullopt);

    // Mended with the same size and time: the next request reads it, no registration needed.
    ASSERT_TRUE(writeFile(path, good));
    setModificationTime(path, 1'600'000'000);
    EXPECT_EQ(cache.preparedLUT(id), parsedCube(good));

    // A missing file, then one that cannot be parsed, then a good one.
    const QUuid other = QUuid::createUuid();
    const QString later = dir.file("later.cube");
    cache.registerLUT(other, later);
    EXPECT_EQ(cache.preparedLUT(other), std::nullopt);
    ASSERT_TRUE(writeFile(later, broken));
    EXPECT_EQ(cache.preparedLUT(other), std::nullopt);
    ASSERT_TRUE(writeFile(later, good));
    EXPECT_EQ(cache.preparedLUT(other), parsedCube(good));
}

TEST(LUTCubeCacheTest, FilesOverTheByteCapAreNotRead) {
    TempDir dir;
    const QString path = dir.file("big.cube");
    const QByteArray text = cubeText(3, identityColour);
    ASSERT_TRUE(writeFile(path, text));
    const QUuid id = QUuid::createUuid();

    LUTCubeCache small(text.size() - 1);
    small.registerLUT(id, path);
    EXPECT_EQ(small.preparedLUT(id), std::nullopt);
    LUTCubeCache exact(text.size());
    exact.registerLUT(id, path);
    EXPECT_TRUE(exact.preparedLUT(id));
    // A folder or a named pipe is not a LUT file (and a pipe must not block).
    exact.registerLUT(id, dir.path());
    EXPECT_EQ(exact.preparedLUT(id), std::nullopt);
    const QString pipe = dir.file("pipe.cube");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    exact.registerLUT(id, pipe);
    EXPECT_EQ(exact.preparedLUT(id), std::nullopt);
}

// Eight render threads ask for cubes while the main thread registers and removes.
// Every answer must be none or a whole cube of a file registered for that
// identifier, and a removed identifier must stay empty however late a parse ends.
TEST(LUTCubeCacheTest, ReadersRaceRegistrationAndRemoval) {
    TempDir dir;
    constexpr int kIds = 12;
    std::vector<QUuid> ids;
    std::vector<std::array<QString, 2>> files;
    std::vector<std::array<PreparedLUT, 2>> cubes;
    for (int i = 0; i < kIds; ++i) {
        ids.push_back(QUuid::createUuid());
        std::array<QString, 2> pair;
        std::array<PreparedLUT, 2> cubePair;
        for (int k = 0; k < 2; ++k) {
            // Each identifier's two files differ in size, so an answer names its file.
            const QByteArray text = cubeText(3 + k * 6 + (i % 3), k ? warmColour : identityColour);
            pair[std::size_t(k)] = dir.file(QStringLiteral("%1-%2.cube").arg(i).arg(k));
            ASSERT_TRUE(writeFile(pair[std::size_t(k)], text));
            cubePair[std::size_t(k)] = parsedCube(text);
        }
        files.push_back(pair);
        cubes.push_back(cubePair);
    }
    // A shared cache instance, as in the application, but a fresh one for the test.
    LUTCubeCache cache;
    std::atomic<bool> stop{false};
    std::atomic<long> answers{0};
    std::atomic<long> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 random{unsigned(t)};
            while (!stop.load(std::memory_order_relaxed)) {
                const int i = int(random() % kIds);
                const auto cube = cache.preparedLUT(ids[std::size_t(i)]);
                if (!cube) continue;
                answers.fetch_add(1, std::memory_order_relaxed);
                if (*cube != cubes[std::size_t(i)][0] && *cube != cubes[std::size_t(i)][1])
                    wrong.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::mt19937 random(42);
    for (int round = 0; round < 4000; ++round) {
        const auto i = std::size_t(random() % kIds);
        const auto k = std::size_t(random() % 2);
        switch (random() % 4) {
            case 0:
                cache.registerLUT(ids[i], files[i][k]);
                break;
            case 1:
                cache.registerLUT(ids[i], files[i][k], cubes[i][k]);
                break;
            case 2:
                cache.remove(ids[i]);
                break;
            default:
                std::this_thread::yield();
                break;
        }
        if (round % 500 == 499) {
            // Remove everything while readers are mid-parse, then check nothing comes back.
            for (const QUuid& id : ids) cache.remove(id);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (const QUuid& id : ids) ASSERT_EQ(cache.preparedLUT(id), std::nullopt);
        }
    }
    for (const QUuid& id : ids) cache.remove(id);
    stop = true;
    for (auto& reader : readers) reader.join();
    for (const QUuid& id : ids) EXPECT_EQ(cache.preparedLUT(id), std::nullopt);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(answers.load(), 0);
}

}  // namespace
