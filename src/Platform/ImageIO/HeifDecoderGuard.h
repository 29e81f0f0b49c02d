#pragma once

#include <cstdint>

// A guard in front of libheif's HEVC and AV1 decoders, on the bytes libheif hands
// them: whatever the file's boxes say, and however they are read, the decoder gets
// only data whose own sequence headers the guard has read and allowed.
//
// installHeifDecoderGuard() registers, once for the process, a decoder for each of
// the two codings that wraps the decoder libheif would otherwise pick (its
// highest-priority one) and outranks it. It keeps a copy of the data pushed to it
// (the item's configuration units and coded data, as the wrapped decoder receives
// them), and before the wrapped decoder decodes anything it reads from that copy the
// largest picture the sequence headers declare and the pictures the data start
// (HevcPictures, Av1Pictures), and refuses the decode ("the coded picture is W×H…")
//   - when it finds no sequence header (the wrapped decoder has nothing to decode
//     then; what the guard cannot read is not decoded);
//   - when width × height × pictures > kHeifFreePixels + kHeifPixelsPerCodedByte ×
//     the bytes pushed: the cost rule of HeifItemSizes, on the decoder's own view;
//   - when a HeifDecodeAllowance is in force on the calling thread and a picture is
//     larger than it allows (either way round, with up to 64 pixels of coding
//     padding on each side).
// libheif decodes a single picture (and its alpha) on the calling thread and a
// grid's tiles on threads of its own, where only the first two rules apply.
// Threads: installHeifDecoderGuard() from any thread (the first call registers);
// the guard's decoders run on whatever thread libheif calls them from.
namespace quill::imageio {

void installHeifDecoderGuard();

// While alive, decodes through the guard on this thread may make pictures of at most
// width × height (either way round, plus coding padding): the size the caller's
// checks admitted.
class HeifDecodeAllowance {
public:
    HeifDecodeAllowance(std::uint64_t width, std::uint64_t height);
    ~HeifDecodeAllowance();
    HeifDecodeAllowance(const HeifDecodeAllowance&) = delete;
    HeifDecodeAllowance& operator=(const HeifDecodeAllowance&) = delete;

    std::uint64_t width() const { return width_; }
    std::uint64_t height() const { return height_; }

private:
    const HeifDecodeAllowance* previous_;
    std::uint64_t width_, height_;
};

}  // namespace quill::imageio
