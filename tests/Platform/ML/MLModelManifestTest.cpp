// The JSON manifest beside a model: what it may say, and what is refused.
#include "Platform/ML/MLModel.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// Puts a copy of the model and the given manifest side by side in dir as Model.onnx and
// Model.json, then loads the pair. The names are fixed, so a second call with the same dir
// replaces both files, and a test can run many manifests through one folder.
std::expected<std::shared_ptr<const MLModel>, MLError> loadWithManifest(const test::TempDir& dir, const char* model,
                                                                         const QByteArray& manifest) {
    const QString path = dir.file(QStringLiteral("Model.onnx"));
    // QFile::copy does not overwrite an existing file, so without this removal a later call would
    // load the model of the call before it.
    QFile::remove(path);
    QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model), path);
    QFile json(dir.file(QStringLiteral("Model.json")));
    json.open(QIODevice::WriteOnly | QIODevice::Truncate);
    json.write(manifest);
    // Closing writes out what QFile still buffers, so the load below reads the whole manifest.
    json.close();
    return MLModel::load(path, MLComputeUnits::cpuOnly);
}

}  // namespace

TEST(MLModelManifest, DescribesWhatOnnxCannot) {
    test::TempDir dir;
    auto model = loadWithManifest(dir, "Identity.onnx", R"({
        "inputs":  { "image":  { "range": "byte", "channelOrder": "BGR", "size": [512, 256] } },
        "outputs": { "output": { "kind": "image", "range": "byte", "channelOrder": "BGR" } } })");
    ASSERT_TRUE(model.has_value()) << model.error().message.toStdString();
    const auto& d = (*model)->description();
    EXPECT_EQ(*d.inputs[0].imageConstraint, (MLImageConstraint{512, 256, MLImageSizeConstraintType::range, MLChannelOrder::bgr,
                                                               MultiArrayValueRange::byte}));
    EXPECT_EQ(d.outputs[0].kind, MLFeatureKind::image);
    EXPECT_EQ(d.outputs[0].imageConstraint->range, MultiArrayValueRange::byte);

    // A size given with flexible false pins the free dimensions of Identity.onnx, so the
    // constraint type becomes unspecified instead of range. The output keeps no image kind here,
    // and its range lands in valueRange.
    auto fixedByManifest = loadWithManifest(dir, "Identity.onnx", R"({"inputs": {"image": {"flexible": false, "size": [512, 512]}},
                                                                       "outputs": {"output": {"range": "detect"}}})");
    ASSERT_TRUE(fixedByManifest.has_value());
    EXPECT_EQ((*fixedByManifest)->description().inputs[0].imageConstraint->sizeType, MLImageSizeConstraintType::unspecified);
    EXPECT_EQ((*fixedByManifest)->description().outputs[0].valueRange, MultiArrayValueRange::detect);

    // Declaring the input a multiArray overrides the image kind the model gets by itself, and the
    // image constraint goes with it.
    auto multiArrayInput = loadWithManifest(dir, "Identity.onnx", R"({"inputs": {"image": {"kind": "multiArray"}}})");
    ASSERT_TRUE(multiArrayInput.has_value());
    EXPECT_EQ((*multiArrayInput)->description().inputs[0].kind, MLFeatureKind::multiArray);
    EXPECT_FALSE((*multiArrayInput)->description().inputs[0].imageConstraint);
}

TEST(MLModelManifest, RefusesManifestsThatAreBrokenOrContradictTheModel) {
    test::TempDir dir;
    // Identity.onnx has the input image and the output output, so a manifest naming mask, or image
    // among the outputs, describes nothing in the model. Its height and width are free, so
    // flexible false needs a size, as the test above gives. IdentityFixed8.onnx is fixed at 8 by
    // 8, which both flexible true and 16 by 16 contradict.
    const struct {
        const char* model;
        const char* json;
    } cases[] = {
        {"Identity.onnx", "{ not json"},
        {"Identity.onnx", R"({"inputs": {"image": {"kind": "picture"}}})"},
        {"Identity.onnx", R"({"inputs": {"image": {"size": [512]}}})"},
        {"Identity.onnx", R"({"inputs": {"image": {"size": [0, 512]}}})"},
        {"Identity.onnx", R"({"inputs": {"image": {"range": "detect"}}})"},
        {"Identity.onnx", R"({"inputs": {"image": {"flexible": "yes"}}})"},
        {"Identity.onnx", R"({"inputs": {"image": {"flexible": false}}})"},
        {"Identity.onnx", R"({"inputs": {"mask": {}}})"},
        {"Identity.onnx", R"({"outputs": {"image": {}}})"},
        {"Identity.onnx", R"({"inputs": []})"},
        {"IdentityFixed8.onnx", R"({"inputs": {"image": {"flexible": true}}})"},
        {"IdentityFixed8.onnx", R"({"inputs": {"image": {"size": [16, 16]}}})"},
        {"ScaleAdd.onnx", R"({"inputs": {"x": {"kind": "image"}}})"},
    };
    for (const auto& c : cases) {
        auto model = loadWithManifest(dir, c.model, c.json);
        // The JSON is printed on failure because it is what tells the cases apart; most share one
        // model.
        ASSERT_FALSE(model.has_value()) << c.json;
        EXPECT_EQ(model.error().kind, MLError::Kind::invalidManifest) << c.json;
    }
}
