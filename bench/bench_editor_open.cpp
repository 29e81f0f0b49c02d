// Opening a photo in the editor and leaving it again:
//   - time to the first picture (openPhoto returns: the thumbnail shown, or the
//     photo loaded when the file is small) and to a fully loaded editor (the
//     decoded photo in place, the document ready), for a 24 MP JPEG of about
//     10 MB and a JPEG of about 2 MiB (at most 2048 px: opened in one step); a
//     fresh editor per open, the file in the page cache; median and 95th
//     percentile of 15 opens;
//   - saveSidecar with a painted 24 MP mask: the main thread's share — the time
//     until the save first waits (the document built, the mask bytes copied) and
//     the main thread's processor time over the whole save, both files being
//     written on the writer thread; median and p95 of 20 saves.
#include "BenchImages.h"
#include "BenchSupport.h"

#include "Editor/EditorViewModel.h"
#include "Platform/ImageIO/ImageWriter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using namespace quill;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double threadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

void spinUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Runs `task` and sets `done` when it has ended.
QCoro::Task<> markingDone(QCoro::Task<> task, bool& done) {
    co_await task;
    done = true;
}

EditorServices quietServices() {
    EditorServices services;
    services.activeProfile = [] { return std::optional<EditProfile>(); };
    return services;
}

// The noisy card as a JPEG of at most `maxBytes`, at the highest quality that fits.
QString writeJpegFile(const QString& path, const Bitmap& image, qint64 maxBytes) {
    for (double quality = 1.0; quality > 0.3; quality -= 0.05) {
        auto bytes = writeJpegWithoutMetadata(image, quality);
        if (!bytes || bytes->size() > maxBytes) continue;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size()) return {};
        return path;
    }
    return {};
}

struct Photos {
    QTemporaryDir folder;
    QString large = writeJpegFile(folder.filePath(QStringLiteral("large.jpg")), bench::noisyPhotoCard(6000, 4000),
                                  11 * 1024 * 1024);
    // Random pixels, so that a photo of at most 2048 px fills about 2 MiB.
    QString small = writeJpegFile(folder.filePath(QStringLiteral("small.jpg")), bench::noiseBitmap(2048, 1536),
                                  2 * 1024 * 1024);
    static Photos& shared() {
        static Photos photos;
        return photos;
    }
};

void BM_OpenPhoto(benchmark::State& state, bool large) {
    const QString path = large ? Photos::shared().large : Photos::shared().small;
    if (path.isEmpty()) {
        state.SkipWithError("no fixture");
        return;
    }
    std::vector<double> first, loaded;
    for (auto _ : state) {
        first.clear();
        loaded.clear();
        for (int i = 0; i < 15; ++i) {
            auto editor = EditorViewModel::create(quietServices());
            bool returned = false;
            const auto start = Clock::now();
            auto opening = markingDone(editor->openPhoto(path, true), returned);
            spinUntil([&] { return returned; });
            first.push_back(milliseconds(start, Clock::now()));
            spinUntil([&] { return editor->fileDecodeTask().isFinished() && editor->isDocumentReady(); });
            loaded.push_back(milliseconds(start, Clock::now()));
            // Let the open's follow-ups (face count, histogram, mask load) end before the next one.
            spinUntil([&] { return editor->faceCountTask().isFinished() && editor->inpaintMaskLoadTask().isFinished(); });
        }
    }
    state.counters["fileMB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["first_median_ms"] = percentile(first, 0.5);
    state.counters["first_p95_ms"] = percentile(first, 0.95);
    state.counters["loaded_median_ms"] = percentile(loaded, 0.5);
    state.counters["loaded_p95_ms"] = percentile(loaded, 0.95);
}

void BM_SaveSidecarWith24MPMask(benchmark::State& state) {
    QTemporaryDir folder;
    const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
    {
        QFile file(photo);
        (void)file.open(QIODevice::WriteOnly);
        file.write("placeholder");
    }
    auto editor = EditorViewModel::create(quietServices());
    EditorViewModel::LoadRequest load;
    load.image = QImage(8, 8, QImage::Format_RGBA8888);
    load.workingImage = Image::fromBitmap(bench::gradientPhoto(6000, 4000));
    load.showImmediately = false;
    editor->loadImage(load);
    editor->setSourceImageURL(photo);
    editor->markDocumentReady();
    std::vector<std::uint8_t> mask(std::size_t(6000) * 4000, 0);
    for (std::size_t row = 1000; row < 1400; ++row) std::fill_n(mask.begin() + row * 6000 + 2000, 1500, 255);

    std::vector<double> untilWaiting, mainThread, total;
    for (auto _ : state) {
        untilWaiting.clear();
        mainThread.clear();
        total.clear();
        for (int i = 0; i < 20; ++i) {
            mask[std::size_t(1200) * 6000 + 2000 + i] = 0;  // a changed mask each time
            editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(6000, 4000, mask));
            editor->updateHasInpaintMask();
            editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
            EditAdjustments a = editor->adjustments();
            a.exposure = 0.01 * (i + 1);
            editor->setAdjustments(a);

            QEventLoop loop;
            bool saved = false, done = false;
            const double cpuStart = threadMilliseconds();
            const auto start = Clock::now();
            auto saving = [](std::shared_ptr<EditorViewModel> e, QString path, bool& out, bool& ended,
                             QEventLoop& l) -> QCoro::Task<> {
                out = co_await e->saveSidecar(path, std::nullopt);
                ended = true;
                l.quit();
            }(editor, photo, saved, done, loop);
            untilWaiting.push_back(milliseconds(start, Clock::now()));
            if (!done) loop.exec();  // sleeps until the writer thread is done
            total.push_back(milliseconds(start, Clock::now()));
            mainThread.push_back(threadMilliseconds() - cpuStart);
            if (!saved) state.SkipWithError("save failed");
        }
    }
    state.counters["untilWaiting_median_ms"] = percentile(untilWaiting, 0.5);
    state.counters["untilWaiting_p95_ms"] = percentile(untilWaiting, 0.95);
    state.counters["mainThreadCpu_median_ms"] = percentile(mainThread, 0.5);
    state.counters["mainThreadCpu_p95_ms"] = percentile(mainThread, 0.95);
    state.counters["total_median_ms"] = percentile(total, 0.5);
}

BENCHMARK_CAPTURE(BM_OpenPhoto, jpeg24MP, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_OpenPhoto, jpeg2MiB, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SaveSidecarWith24MPMask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
