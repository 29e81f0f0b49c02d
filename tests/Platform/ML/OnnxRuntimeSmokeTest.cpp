// The provisioned ONNX Runtime loads and runs a one-layer model.
#include <onnxruntime_cxx_api.h>

#include <gtest/gtest.h>

#include <array>

// Calls the runtime's own API without the MLModel layer, so a failure here points at the library
// or the model file. The expected values follow y = 2x + 1: 0, 1, -2 and 0.5 become 1, 3, -3 and
// 2.
TEST(OnnxRuntime, RunsAOneLayerModel) {
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "quill-test");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    Ort::Session session(env, QUILL_TEST_MODELS "/ScaleAdd.onnx", options);

    std::array<float, 4> input{0.f, 1.f, -2.f, 0.5f};
    std::array<int64_t, 2> shape{1, 4};
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The tensor uses the array's memory without copying it, so input must stay alive and
    // unchanged until Run has returned.
    Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
    const char* inputNames[] = {"x"};
    const char* outputNames[] = {"y"};
    auto outputs = session.Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);
    ASSERT_EQ(outputs.size(), 1u);
    const auto info = outputs[0].GetTensorTypeAndShapeInfo();
    ASSERT_EQ(info.GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    ASSERT_EQ(info.GetShape(), (std::vector<int64_t>{1, 4}));
    const float* y = outputs[0].GetTensorData<float>();
    EXPECT_FLOAT_EQ(y[0], 1.f);
    EXPECT_FLOAT_EQ(y[1], 3.f);
    EXPECT_FLOAT_EQ(y[2], -3.f);
    EXPECT_FLOAT_EQ(y[3], 2.f);
}
