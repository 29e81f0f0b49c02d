// Image input and output on a 24-megapixel photo: the fast preview, the full
// upright decode, grid thumbnails, and JPEG and HEIC encoding. The photo is
// generated at start-up (a smooth picture with fine grain, so that it compresses
// like a camera JPEG of about 10 MB).
#include "BenchSupport.h"

#include "Platform/ImageIO/ColorProfiles.h"
#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "Render/DecodeWorkerPool.h"
#include "Render/ImageEncoding.h"
#include "Render/ImageOpenPreviewPayload.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using namespace quill;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kGridFiles = 50;

// Rows are filled in parallel bands, and the grain generator is seeded from the first row of its
// band. The grain therefore depends on how the rows are split, and the JPEG's size can vary a
// little with it; the smooth part depends on x and y alone.
Bitmap makePhoto() {
    Bitmap image = *Bitmap::allocate(kWidth, kHeight);
    bench::parallelBands(kHeight, [&](std::size_t y0, std::size_t y1) {
        std::uint32_t state = std::uint32_t(y0 * 2654435761u + 7);
        for (std::size_t y = y0; y < y1; ++y) {
            std::uint8_t* p = image.mutableRow(int(y));
            for (int x = 0; x < kWidth; ++x, p += 4) {
                // A linear congruential step, modulo 2^32 through unsigned wrap-around. The low
                // bits of such a generator repeat quickly, so the grain comes from the top five:
                // state >> 27 is 0 to 31, which less 16 gives -16 to 15.
                state = state * 1664525u + 1013904223u;
                const int grain = int(state >> 27) - 16;
                const double fx = x / double(kWidth), fy = double(y) / kHeight;
                const double base = 128 + 90 * std::sin(fx * 9 + std::cos(fy * 7) * 2) * std::cos(fy * 5 - fx * 3);
                // base lies between 38 and 218, so red stays within 22 to 233. Green is the
                // channel that needs the clamp: 255 - 38 * 0.8 is 224.6, and with 15 of grain and
                // 20 of ripple it reaches 259.6, too much for a byte.
                p[0] = std::uint8_t(std::clamp(base + grain, 0.0, 255.0));
                p[1] = std::uint8_t(std::clamp(255 - base * 0.8 + grain + 20 * std::sin(fx * 40), 0.0, 255.0));
                p[2] = std::uint8_t(std::clamp(base * 0.6 + 40 + grain + 30 * std::cos(fy * 33), 0.0, 255.0));
                p[3] = 255;
            }
        }
    });
    return image;
}

// Holds the photo in memory and as files. The constructor makes the two single JPEGs, while the
// grid's copies wait for grid(). QTemporaryDir deletes the folder along with the fixture, so the
// paths are good for as long as the fixture lives.
struct Fixture {
    QTemporaryDir dir;
    Bitmap photo;
    QString jpegPath;
    QString plainJpegPath;
    std::vector<QString> gridPaths;

    Fixture() {
        photo = makePhoto();
        // Orientation 6 means a quarter turn to stand upright: the file stores 6000×4000, and the
        // upright picture is 4000×6000.
        const ImageProperties metadata{
            {ImageProperty::orientation, 6},
            {ImageProperty::tiffDictionary, QVariantMap{{"Make", "Bench"}, {"Model", "Camera"}}},
            {ImageProperty::exifDictionary, QVariantMap{{"FNumber", 2.8}, {"ExposureTime", 0.008}}}};
        const QByteArray jpeg = *writeJpeg(photo, 0.92, metadata);
        std::fprintf(stderr, "24 MP JPEG: %.1f MB\n", jpeg.size() / 1e6);
        jpegPath = dir.filePath("photo.jpg");
        write(jpegPath, jpeg);
        // The same photo from an encoder that writes no restart markers.
        cv::Mat bgr;
        // The Mat is a view of the photo's own pixels; the const_cast is there because the
        // constructor takes a plain pointer, and cvtColor only reads through it. With no step
        // given, OpenCV takes the rows as packed, 24000 bytes apart. imencode expects blue first,
        // hence the conversion.
        cv::cvtColor(cv::Mat(kHeight, kWidth, CV_8UC4, const_cast<std::uint8_t*>(photo.bits())), bgr, cv::COLOR_RGBA2BGR);
        std::vector<std::uint8_t> plain;
        cv::imencode(".jpg", bgr, plain, {cv::IMWRITE_JPEG_QUALITY, 92});
        plainJpegPath = dir.filePath("plain.jpg");
        write(plainJpegPath, QByteArray(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size())));
        std::fprintf(stderr, "24 MP JPEG without restart markers: %.1f MB\n", plain.size() / 1e6);
    }
    // Fifty copies of the photo under their own names, written on first use.
    const std::vector<QString>& grid() {
        // An empty list means the copies are not written yet; later calls return at once. No lock
        // guards the filling, so grid() has to be called before threads are started, as the
        // benchmarks do.
        if (gridPaths.empty()) {
            QFile source(jpegPath);
            source.open(QIODevice::ReadOnly);
            const QByteArray jpeg = source.readAll();
            for (int i = 0; i < kGridFiles; ++i) {
                gridPaths.push_back(dir.filePath(QStringLiteral("grid-%1.jpg").arg(i)));
                write(gridPaths.back(), jpeg);
            }
        }
        return gridPaths;
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};

Fixture& fixture() {
    // Built by the first call and kept until the program ends. The benchmarks call fixture() ahead
    // of their timed loops, so making and encoding the photo is not counted; a first call inside a
    // loop would add it to the figure.
    static Fixture f;
    return f;
}

void BM_FastPreview24MP(benchmark::State& state) {
    // Argument 1 picks the file from writeJpeg, 0 the one from OpenCV. The first also carries the
    // Exif fields with orientation 6, so the two cases differ in more than the markers.
    const QString path = state.range(0) ? fixture().jpegPath : fixture().plainJpegPath;
    for (auto _ : state) {
        auto payload = openPreviewPayload(path);
        // A full-resolution payload counts as a failure, as the time of a full decode would
        // otherwise pass for that of the preview.
        if (!payload || payload->isFullResolution) state.SkipWithError("no thumbnail preview");
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_FastPreview24MP)->ArgName("restartMarkers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

// The decode alone, from bytes in memory, in the stored orientation: libjpeg on
// one core plus the output allocation (CPU time is meaningful on a loaded machine).
void BM_FullDecode24MP(benchmark::State& state) {
    // Read once ahead of the loop, so the disk has no part in the time.
    QFile file(fixture().plainJpegPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        auto source = ImageSource::fromData(bytes);
        auto image = source ? source->decode() : std::unexpected(source.error());
        if (!image || image->width() != kWidth) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_FullDecode24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

// With Exif orientation 6, so the decode includes turning the picture upright.
void BM_FullOrientedDecode24MP(benchmark::State& state) {
    const QString path = fixture().jpegPath;
    for (auto _ : state) {
        auto image = loadOrientedImage(path);
        // Upright, the width is the stored height, 4000; a width of 6000 would mean that the turn
        // was left out. The path is passed in, so reading the file is part of the time here.
        if (!image || image->width() != kHeight) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_FullOrientedDecode24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

// 50 files, two requests at a time as the grid issues them; the time is per thumbnail.
// InWorker: the same through the decode worker, as the gallery makes them (the
// workers started before the clock runs, as they are once the gallery has shown).
template <bool kInWorker>
void gridThumbnails320TwoAtATime(benchmark::State& state) {
    const auto& paths = fixture().grid();
    // Two requests at once, like the measured ones, with their results dropped. Both threads are
    // joined before the loop, which keeps the starting of workers out of the figure.
    if (kInWorker) {
        std::thread a([&] { (void)DecodeWorkerPool::shared().thumbnail(paths[0], 320); });
        std::thread b([&] { (void)DecodeWorkerPool::shared().thumbnail(paths[1], 320); });
        a.join(), b.join();
    }
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::atomic<int> next{0};
        auto worker = [&] {
            // Both threads draw from one counter: next++ hands back the old value, so no index
            // goes to both, and a thread held up by a slow file takes fewer. Each stops at its
            // first index past 49, which leaves next at 52.
            for (int i = next++; i < kGridFiles; i = next++) {
                if constexpr (kInWorker) {
                    auto thumbnail = DecodeWorkerPool::shared().thumbnail(paths[std::size_t(i)], 320);
                    if (!thumbnail) state.SkipWithError("the worker failed");
                    benchmark::DoNotOptimize(thumbnail);
                } else {
                    auto thumbnail = loadThumbnail(paths[std::size_t(i)], 320);
                    benchmark::DoNotOptimize(thumbnail);
                }
            }
        };
        std::thread a(worker), b(worker);
        a.join(), b.join();
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // Elapsed time over files, not the time one request takes: 500 ms for a pass of 50 gives 10
    // ms, though with two in hand at a time each request took about 20 ms.
    state.counters["ms_per_thumbnail"] = totalMs / double(state.iterations() * kGridFiles);
}
void BM_GridThumbnails320TwoAtATime(benchmark::State& state) { gridThumbnails320TwoAtATime<false>(state); }
void BM_GridThumbnails320TwoAtATimeInWorker(benchmark::State& state) { gridThumbnails320TwoAtATime<true>(state); }
// One iteration is a whole pass over the 50 files, so the time column shows the pass and the
// counter the single thumbnail. The spread comes from the five repetitions.
BENCHMARK(BM_GridThumbnails320TwoAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GridThumbnails320TwoAtATimeInWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// The yardstick: libvips' vipsthumbnail on the same 50 files, two processes each
// given half of them (one process start each, as a batch tool runs), writing its
// 320-pixel JPEGs into a folder of their own. Skipped where vipsthumbnail is not
// installed (Debian's libvips-tools).
void BM_GridThumbnails320TwoAtATimeVipsthumbnail(benchmark::State& state) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    // Checked before fixture() is called, so that a run of this benchmark alone does not build the
    // photo just to skip.
    if (tool.isEmpty()) {
        state.SkipWithError("vipsthumbnail is not installed");
        return;
    }
    const auto& paths = fixture().grid();
    QTemporaryDir out;
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int half = 0; half < 2; ++half) {
            // The %s is meant for vipsthumbnail, which puts the input's base name there. The input
            // names differ, so the two processes write different files.
            QStringList arguments{QStringLiteral("-s"), QStringLiteral("320"), QStringLiteral("-o"),
                                  out.filePath(QStringLiteral("%s.jpg"))};
            // Even indices go to the first process and odd ones to the second, 25 each. Unlike the
            // shared counter above, the split is fixed, so the slower half decides the time.
            for (int i = half; i < kGridFiles; i += 2) arguments << paths[std::size_t(i)];
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->start(tool, arguments);
        }
        // Waiting starts once both processes are running; done in the loop above, it would run
        // them one after the other. -1 means no time limit, and a process that could not start is
        // reported here too.
        for (auto& process : processes)
            if (!process->waitForFinished(-1) || process->exitCode() != 0) state.SkipWithError("vipsthumbnail failed");
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_thumbnail"] = totalMs / double(state.iterations() * kGridFiles);
}
BENCHMARK(BM_GridThumbnails320TwoAtATimeVipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EncodeJPEG24MP(benchmark::State& state) {
    const Bitmap& photo = fixture().photo;
    for (auto _ : state) {
        auto bytes = encodeJPEG(photo, std::nullopt, 0.92);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeJPEG24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EncodeHEIC24MP(benchmark::State& state) {
    const Bitmap& photo = fixture().photo;
    for (auto _ : state) {
        auto bytes = encodeHEIC(photo, std::nullopt, 0.9);
        // The format is checked so that a result in another format is not timed as HEIC.
        if (!bytes || bytes->format != ImageFileFormat::heic) state.SkipWithError("HEIC failed");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeHEIC24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The x265 presets around the one chosen, for the record.
void BM_EncodeHEIC24MPPreset(benchmark::State& state, const char* preset) {
    const Bitmap& photo = fixture().photo;
    for (auto _ : state) {
        // Calls encodeHeifBytes rather than encodeHEIC, as the preset can be named there. The size
        // is reported beside the time because a faster x265 preset usually compresses less well.
        auto bytes = imageio::encodeHeifBytes(photo, 90, {}, imageio::sRGBProfileBytes(), preset);
        if (!bytes) state.SkipWithError("HEIC failed");
        else state.counters["MB"] = double(bytes->size()) / 1e6;
        benchmark::DoNotOptimize(bytes);
    }
}
// The second macro argument names the row, as in BM_EncodeHEIC24MPPreset/superfast, and the third
// reaches the function as preset. The rows go from the fastest preset to the slowest.
BENCHMARK_CAPTURE(BM_EncodeHEIC24MPPreset, superfast, "superfast")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_EncodeHEIC24MPPreset, veryfast, "veryfast")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_EncodeHEIC24MPPreset, faster, "faster")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_EncodeHEIC24MPPreset, medium, "medium")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
