#pragma once
#include <QString>

// What the model runtime reports. Every failure of the runtime library (a file it
// cannot parse, a session it cannot create, a run it rejects) is caught at this
// layer's boundary and becomes one of these; nothing above sees the library's
// exceptions.
namespace quill {

struct MLError {
    enum class Kind {
        fileNotFound,      // no model file at the path
        invalidManifest,   // the JSON manifest beside the model is unreadable or contradicts the model
        invalidModel,      // the file is not a model the runtime can parse ("compile" failure)
        loadFailed,        // the runtime could not create a session with the chosen compute units
        invalidInput,      // an input is missing or of the wrong type or shape
        predictionFailed,  // the run failed, or an output is not a tensor
    };
    Kind kind = Kind::predictionFailed;
    QString message;

    bool operator==(const MLError&) const = default;
};

}  // namespace quill
