#pragma once
#include "Platform/ML/MLError.h"
#include "Platform/ML/MLModelDescription.h"

#include <QString>

#include <expected>
#include <map>
#include <optional>
#include <string>

// The optional JSON manifest beside a model ("<name>.json" beside "<name>.onnx"):
//
//   {
//     "inputs":  { "image":  { "kind": "image", "range": "unit", "channelOrder": "RGB",
//                              "size": [512, 512], "flexible": false } },
//     "outputs": { "output": { "kind": "multiArray", "range": "detect" } }
//   }
//
// Every key is optional; docs/models.md describes them. A manifest that is not
// valid JSON, has a value of the wrong type or an unknown word is refused as a
// whole rather than half applied.
namespace quill {

struct MLFeatureManifest {
    std::optional<MLFeatureKind> kind;
    std::optional<MultiArrayValueRange> range;
    std::optional<MLChannelOrder> channelOrder;
    std::optional<std::pair<int, int>> size;  // width, height
    std::optional<bool> flexible;
};

struct MLModelManifest {
    std::map<std::string, MLFeatureManifest> inputs;
    std::map<std::string, MLFeatureManifest> outputs;

    static std::expected<MLModelManifest, MLError> parse(const QByteArray& json);
    // The manifest beside `modelPath` (same name, ".json"); an empty manifest when
    // there is none.
    static std::expected<MLModelManifest, MLError> readBeside(const QString& modelPath);
    static QString pathBeside(const QString& modelPath);
};

// Fills in what ONNX leaves open, from the manifest and the defaults of
// docs/models.md. Fails when the manifest names a feature the model lacks or
// declares an image that is not a 1×C×H×W float32 tensor.
std::expected<MLModelDescription, MLError> applyManifest(MLModelDescription description, const MLModelManifest& manifest);

}  // namespace quill
