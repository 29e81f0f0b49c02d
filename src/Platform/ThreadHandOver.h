#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// Marks for ThreadSanitizer a hand-over between threads that a library not built with
// it makes (a QRunnable queued on a QThreadPool and run by one of its threads): the
// library's own synchronisation is invisible to the sanitiser, so what the sender wrote
// before the hand-over would read as a race where the receiver reads it. The sender
// calls handedOver(key) after its last write, the receiver takenOver(key) before its
// first read, with the same key (the address of the thing handed over). Outside a
// ThreadSanitizer build both do nothing.
namespace quill {

inline void handedOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void takenOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(key));
#endif
}

}  // namespace quill
