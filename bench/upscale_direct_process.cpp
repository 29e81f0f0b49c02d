// The yardstick of the super-resolution service's cost: the installed ×4 model run
// once, directly, over the whole textured photo of quill_upscale_process, as a
// program that uses the runtime with none of this application's code would:
//   quill_upscale_direct_process WIDTH HEIGHT
// one plain session with the runtime's default options, one run on a float tensor
// made from the photo; prints the run's wall seconds and the peak resident memory.
// Timed from outside beside `quill_upscale_process WIDTH HEIGHT 4` (/usr/bin/time -v),
// the two give the service's whole-process cost over a direct run. It talks to the
// runtime's own interface on purpose (the application goes through src/Platform/ML).
#include "TexturedPhoto.h"

#include <onnxruntime_cxx_api.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string field;
    long value = 0;
    while (status >> field) {
        if (field == "VmHWM:") return (status >> value), value;
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quill_upscale_direct_process WIDTH HEIGHT\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    if (w < 1 || h < 1) return 2;
    try {
        Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "direct");
        Ort::Session session(env, QUILL_INSTALLED_MODELS "/SuperResolution_x4.onnx", Ort::SessionOptions());
        const std::size_t plane = std::size_t(w) * std::size_t(h);
        std::vector<float> input(3 * plane);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto rgb = quill::bench::texturedPixel(x, y, w, h);
                for (std::size_t c = 0; c < 3; ++c) input[c * plane + std::size_t(y) * w + x] = float(rgb[c]) / 255.0f;
            }
        const std::int64_t shape[4] = {1, 3, h, w};
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape, 4);
        const char* inputName = "image";
        const char* outputName = "output";
        const auto start = std::chrono::steady_clock::now();
        auto outputs = session.Run(Ort::RunOptions{nullptr}, &inputName, &tensor, 1, &outputName, 1);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto out = outputs.front().GetTensorTypeAndShapeInfo().GetShape();
        std::printf("result %lldx%lld, run %.1f s, peak resident %.0f MB\n", (long long)out[3], (long long)out[2], wall,
                    double(peakResidentKiB()) / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
