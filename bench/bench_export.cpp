// The export of the open photo while the window keeps running its event loop:
//   BM_Export24MPAsHEIC — a 6000 × 4000 photo (already rendered: the editor's
//     render runs on its pool) exported as HEIC into a profile's fixed folder by
//     exportCopy; the encode and the write run on a worker and are awaited.
// Counters: max_gap_ms — the longest gap a 1 ms main-thread timer saw (a frame is
// 16 ms). Settings stay in a temporary folder.
#include "BenchEventLoop.h"
#include "BenchSupport.h"

#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Platform/AppPaths.h"
#include "Platform/Bookmark.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace quill;

// An editor holding a photo whose export render is ready.
class RenderedEditor final : public EditorSession {
public:
    QString source;
    Bitmap image;
    std::shared_ptr<EditorViewModel> viewModel() const override { return nullptr; }
    bool hasPhoto() const override { return true; }
    EditorTool selectedTool() const override { return EditorTool::light; }
    std::optional<QString> sourceImageURL() const override { return source; }
    QCoro::Task<std::expected<Bitmap, ExportRenderError>> renderForExport(std::optional<ProfileScaleSpec>,
                                                                          std::optional<ExportPixelSize>) override {
        const Bitmap copy = image;
        co_return copy;
    }
};
class OneEditor final : public EditorSessionFactory {
public:
    std::shared_ptr<RenderedEditor> editor = std::make_shared<RenderedEditor>();
    std::shared_ptr<EditorSession> makeSession() override { return editor; }
};

// A photo-like 24 MP image: smooth gradients with fine texture, so the encoder works as on a photo.
Bitmap photo24MP() {
    constexpr int w = 6000, h = 4000;
    Bitmap image = *Bitmap::allocate(w, h);
    std::uint8_t* const bits = image.mutableBits();  // unshared: written in place by every band
    const std::size_t stride = std::size_t(image.bytesPerRow());
    bench::parallelBands(std::size_t(h), [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            std::uint8_t* row = bits + stride * y;
            for (int x = 0; x < w; ++x) {
                const unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 28;
                row[4 * x + 0] = std::uint8_t(x * 255 / w + noise);
                row[4 * x + 1] = std::uint8_t(y * 255 / h + noise);
                row[4 * x + 2] = std::uint8_t((x + y) * 127 / (w + h) + noise);
                row[4 * x + 3] = 255;
            }
        }
    });
    return image;
}

void BM_Export24MPAsHEIC(benchmark::State& state) {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/quillmarrow-bench-XXXXXX"));
    AppPaths::setTestRoot(root.path());
    UserDefaults defaults(root.filePath(QStringLiteral("settings.json")));
    UserDefaults::setStandardForTesting(&defaults);
    {
        ProfileStore profiles(defaults);
        const QString out = root.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        EditProfile profile;
        profile.id = QUuid::createUuid();
        profile.name = QStringLiteral("HEIC");
        profile.destination = ProfileDestination::fixedFolder;
        profile.destinationBookmark = *makeBookmark(out);
        profile.outputFormat = ProfileOutputFormat::heic;
        profiles.upsert(profile);
        profiles.setActiveProfileID(profile.id);

        auto editors = std::make_shared<OneEditor>();
        editors->editor->source = root.filePath(QStringLiteral("photo.jpg"));
        editors->editor->image = photo24MP();
        const auto model = MacWorkspaceModel::create({editors, nullptr, &profiles});
        model->setSelectedImageURL(editors->editor->source);

        double maxGap = 0;
        for (auto _ : state) {
            maxGap = std::max(maxGap, bench::runTimingGaps(model->exportCopy(std::nullopt)));
            if (model->statusIsError()) state.SkipWithError("the export failed");
        }
        state.counters["max_gap_ms"] = maxGap;
    }
    UserDefaults::setStandardForTesting(nullptr);
}
BENCHMARK(BM_Export24MPAsHEIC)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
