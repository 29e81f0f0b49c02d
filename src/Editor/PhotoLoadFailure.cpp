/*
 * Turns a decoder's error kind into a localisation key, with truncated and corrupt sharing one.
 * The switch has no default, so compilers can warn about an unhandled kind; whatever breaks out or
 * matches no case yields null.
 */
#include "Editor/PhotoLoadFailure.h"

namespace quill {

const char* photoLoadFailureReasonKey(ImageIOError::Kind kind) {
    using Kind = ImageIOError::Kind;
    switch (kind) {
    case Kind::empty: return "status.fileLoadReason.empty";
    case Kind::notAnImage: return "status.fileLoadReason.notAnImage";
    case Kind::unsupportedFormat: return "status.fileLoadReason.unsupported";
    case Kind::truncated:
    case Kind::corrupt: return "status.fileLoadReason.damaged";
    case Kind::tooLarge: return "status.fileLoadReason.tooLarge";
    case Kind::unreadable: return "status.fileLoadReason.unreadable";
    case Kind::encodeFailed:
    case Kind::cancelled: break;
    }
    return nullptr;
}

}  // namespace quill
