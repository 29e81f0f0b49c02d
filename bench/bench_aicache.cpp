// AI result cache: storing and looking up a 24 MP bake, and the index rewrite
// that every hit, store and invalidation pays.
#include "BenchSupport.h"

#include "Inpainting/AIBakeDiskCache.h"
#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

namespace Cache = quill::AIBakeDiskCache;

// Keeps every benchmark away from the user's own folders and settings.
struct Sandbox {
    // Declared first so that it is destroyed last: the settings file and the photo both live in
    // this folder, which must outlast `defaults`.
    QTemporaryDir dir;
    std::unique_ptr<quill::UserDefaults> defaults;
    QString photo;

    Sandbox() {
        quill::AppPaths::setTestRoot(dir.path());
        defaults = std::make_unique<quill::UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
        quill::UserDefaults::setStandardForTesting(defaults.get());
        photo = dir.filePath(QStringLiteral("photo.jpg"));
        QFile f(photo);
        if (f.open(QIODevice::WriteOnly)) f.write("photo");
    }
    ~Sandbox() {
        // This body runs before the members are destroyed, so the global pointer is cleared while
        // the object it points to still exists.
        quill::UserDefaults::setStandardForTesting(nullptr);
        quill::AppPaths::setTestRoot({});
    }
};

// 6000x4000 with gradients and fine grain, so the JPEG is about the size of a
// real photo's rather than of a flat test card.
quill::Bitmap photoLike() {
    constexpr int kWidth = 6000, kHeight = 4000;
    quill::Bitmap b = *quill::Bitmap::allocate(kWidth, kHeight);
    quill::bench::parallelBands(kHeight, [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y) {
            std::uint8_t* p = b.mutableRow(static_cast<int>(y));
            // Seeding from the row number alone makes the grain independent of how parallelBands
            // splits the rows, so the picture is the same for any core count.
            std::uint32_t state = static_cast<std::uint32_t>(y) * 2654435761u + 1;
            for (int x = 0; x < kWidth; ++x, p += 4) {
                state = state * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so grain runs from -8 to 7. The clamps below
                // matter at the edges: at x = 0 red could fall to -8, and at x = 5999 it could
                // reach 254 + 7 = 261.
                const int grain = static_cast<int>(state >> 28) - 8;
                p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / kWidth + grain, 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y) * 255 / kHeight + grain, 0, 255));
                // Squares of 50 pixels alternate between 60 and 180 before grain: x = 70, y = 20
                // gives 1 + 0, hence 180.
                p[2] = static_cast<std::uint8_t>(std::clamp(((x / 50 + static_cast<int>(y) / 50) % 2) * 120 + 60 + grain, 0, 255));
                p[3] = 255;
            }
        }
    });
    return b;
}

Cache::Recipe recipe() {
    Cache::Recipe r;
    r.includeFaceRestore = true;
    r.faceModeRaw = QStringLiteral("gfpgan14");
    r.selectedFaceModelRaw = QStringLiteral("gfpgan14");
    return r;
}

void BM_Store24MP(benchmark::State& state) {
    Sandbox sandbox;
    const quill::Bitmap image = photoLike();
    for (auto _ : state) Cache::store(image, sandbox.photo, recipe());
    const auto key = Cache::cacheKey(sandbox.photo, recipe());
    state.counters["jpegMB"] = QFile(*Cache::cacheDirectory() + QLatin1Char('/') + *key + QStringLiteral(".png")).size() / 1e6;
}
BENCHMARK(BM_Store24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Lookup24MP(benchmark::State& state) {
    Sandbox sandbox;
    Cache::store(photoLike(), sandbox.photo, recipe());
    for (auto _ : state) {
        auto hit = Cache::lookup(sandbox.photo, recipe());
        if (!hit) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop before
            // the empty `hit` is dereferenced.
            state.SkipWithError("miss");
            break;
        }
        benchmark::DoNotOptimize(hit->image.bits());
    }
}
BENCHMARK(BM_Lookup24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

// touchIndexEntry on an index of 1,000 entries: read, decode, update, encode,
// write atomically.
void BM_IndexRewrite1000(benchmark::State& state) {
    Sandbox sandbox;
    const auto hexOf = [](int i) {
        return QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex());
    };
    // The first arguments hash 0 to 999 and the second ones -1 to -1000, so no number is hashed
    // twice.
    for (int i = 0; i < 1000; ++i) Cache::touchIndexEntry(hexOf(i), hexOf(-i - 1), 5'000'000);
    const QString middle = hexOf(500);
    // The same pair as the fill made for i = 500 (-500 - 1 = -501), with only the size changed, so
    // the index keeps its 1,000 entries while it is timed.
    for (auto _ : state) Cache::touchIndexEntry(middle, hexOf(-501), 5'000'001);
}
BENCHMARK(BM_IndexRewrite1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
