// The memory the undo history holds: twenty pixel bakes on a 24 MP working image
// (6000×4000), each committed the way the editor operations commit one (a new
// working image presented, one entry with the images before and after). Reports
// the resident memory they added, in all and per full image (an 8-bit image is
// 96 MB), and the distinct images the history and the editor hold (at most 21:
// the imported image and the twenty results, shared, never copied).
#include "BenchImages.h"
#include "BenchSupport.h"

#include "Editor/EditorViewModel.h"
#include "Platform/Imaging/Bitmap.h"

#include <cstring>
#include <set>

namespace {

using namespace quill;

constexpr int kWidth = 6000, kHeight = 4000, kBakes = 20;

void BM_TwentyPixelBakes24MP(benchmark::State& state) {
    double growthMB = 0, imagesHeld = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EditorServices services;
        services.activeProfile = [] { return std::optional<EditProfile>(); };
        auto editor = EditorViewModel::create(services);
        EditorViewModel::LoadRequest load;
        load.image = QImage(8, 8, QImage::Format_RGBA8888);
        load.workingImage = Image::fromBitmap(bench::gradientPhoto(kWidth, kHeight));
        load.showImmediately = false;
        editor->loadImage(load);
        const long before = bench::processStatusBytes("VmRSS:");
        state.ResumeTiming();
        for (int i = 0; i < kBakes; ++i) {
            EditorPixelSnapshot side{*editor->fullCIImage(), editor->captureBakeFlags(), std::nullopt, std::nullopt};
            Bitmap result = *Bitmap::allocateForOverwrite(kWidth, kHeight);
            std::memset(result.mutableBits(), 40 + i, std::size_t(result.byteCount()));
            editor->setColorizeApplied(true);
            editor->presentWorkingImage(Image::fromBitmap(result));
            EditorPixelSnapshot after{*editor->fullCIImage(), editor->captureBakeFlags(), std::nullopt, std::nullopt};
            editor->pushPixelBakeUndo(AIPixelBakeKind::colorize, side, after);
        }
        state.PauseTiming();
        growthMB = double(bench::processStatusBytes("VmRSS:") - before) / 1e6;
        std::set<const void*> held{editor->fullCIImage()->node().get()};
        for (const auto& entry : editor->undoStack()) {
            held.insert(entry.pixelBakeValue()->before.image.node().get());
            held.insert(entry.pixelBakeValue()->after.image.node().get());
        }
        imagesHeld = double(held.size());
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["residentGrowthMB"] = growthMB;
    state.counters["perFullImageMB"] = growthMB / kBakes;
    state.counters["distinctImagesHeld"] = imagesHeld;
}

BENCHMARK(BM_TwentyPixelBakes24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
