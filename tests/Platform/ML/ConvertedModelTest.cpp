// Graphs written by the model converter (tools/models) run in ONNX Runtime as the
// converter's NumPy reference computed them: a small TensorFlow.js layers model
// (convolutions, concatenation, the residual scale, depth-to-space), a graph model
// (SAME padding at stride 2, depthwise convolution, Relu6, average pooling,
// half-pixel bilinear resizing, the transposed convolution, float16 weights) and the
// face-detection adapter around a BlazeFace-shaped graph (anchor decoding, sigmoid,
// non-maximum suppression). Made at build time by make_test_models.py.
#include "Platform/ML/MLModel.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace quill;

namespace {

std::vector<float> readFloats(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

}  // namespace

TEST(ConvertedModel, RunsAsTheReferenceForwardPassComputed) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> inputShape;
        const char* output;
        std::vector<std::int64_t> outputShape;
    };
    const Case cases[] = {
        {"ConvertedLayers", {1, 3, 10, 14}, "output", {1, 3, 40, 56}},
        {"ConvertedGraph", {1, 3, 32, 32}, "mask", {1, 1, 32, 32}},
        {"ConvertedFaceDetection", {1, 3, 256, 256}, "faces", {2, 5}},
        {"ConvertedPersonDetection", {1, 3, 416, 416}, "people", {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(c.name);
        auto model = MLModel::load(base + QStringLiteral(".onnx"), MLComputeUnits::cpuOnly);
        ASSERT_TRUE(model) << model.error().message.toStdString();
        auto input = MLTensor::fromFloats(c.inputShape, readFloats(base + QStringLiteral(".input.f32")));
        ASSERT_TRUE(input);
        const std::string inputName = (*model)->description().inputs.front().name;
        auto outputs = (*model)->predict({{inputName, std::move(*input)}}, {c.output});
        ASSERT_TRUE(outputs) << outputs.error().message.toStdString();
        const MLTensor& out = outputs->at(c.output);
        EXPECT_EQ(out.shape(), c.outputShape);
        const std::vector<float> expected = readFloats(base + QStringLiteral(".expected.f32"));
        ASSERT_EQ(std::size_t(out.elementCount()), expected.size());
        double worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, double(std::abs(out.floats()[i] - expected[i])));
        EXPECT_LE(worst, 1e-4);
    }
}
