#pragma once
#include "Platform/ML/MLModel.h"

#include <memory>
#include <string>
#include <utility>

// A loaded model with the name of the input it is fed and of the output it is
// read from: the common part of the model holders (depth, segmentation, face
// restore). Never changes after it is made.
namespace quill {

class ModelWithFeatures {
public:
    ModelWithFeatures(std::shared_ptr<const MLModel> model, std::string inputName, std::string outputName)
        : model_(std::move(model)), inputName_(std::move(inputName)), outputName_(std::move(outputName)) {}

    const MLModel& model() const { return *model_; }
    const std::string& inputName() const { return inputName_; }
    const std::string& outputName() const { return outputName_; }

private:
    std::shared_ptr<const MLModel> model_;
    std::string inputName_;
    std::string outputName_;
};

}  // namespace quill
