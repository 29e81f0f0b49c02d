#pragma once
#include <QString>

namespace quill {

// Why a file could not be read or an image could not be written.
struct ImageIOError {
    enum class Kind {
        unreadable,         // the file could not be opened or read
        empty,              // the file has no bytes
        unsupportedFormat,  // no decoder (or encoder) for this kind of file
        notAnImage,         // the bytes are of no image format any reader here knows
        truncated,          // the file ends before the image does
        corrupt,            // the bytes are not a valid image of their format
        tooLarge,           // the header claims more pixels than the pixel budget allows
        encodeFailed,       // the encoder refused the image
        cancelled,          // the request was cancelled before it finished
    };
    Kind kind;
    QString message;
};

}  // namespace quill
