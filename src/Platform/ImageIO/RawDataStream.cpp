/*
 * Reads a byte array in memory through a cursor, `position_`, and a stop mark, `limit_`. Seeks go
 * through `moveTo`, which sets both; the reading methods only advance the cursor, so a reader at
 * the mark stays at the end until a seek. Between calls position_ <= limit_ <= size_ holds, which
 * keeps the unsigned differences from wrapping.
 */
#include "Platform/ImageIO/RawDataStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace quill::imageio {

BoundedRawStream::BoundedRawStream(QByteArrayView file)
    : bytes_(reinterpret_cast<const unsigned char*>(file.data())), size_(std::uint64_t(file.size())), limit_(size_) {}

void BoundedRawStream::limitReadsTo(std::vector<SensorDataExtent> extents) { extents_ = std::move(extents); }

// The position, and the end of the extent it lies in (the file's end outside them).
void BoundedRawStream::moveTo(std::uint64_t position) {
    position_ = std::min(position, size_);
    limit_ = size_;
    // Only the extent before the first one that begins past the position can hold it, which relies
    // on the sorted order. With extents 100 to 200 and 200 to 300, position 200 gets limit 300.
    const auto after = std::upper_bound(extents_.begin(), extents_.end(), position_,
                                        [](std::uint64_t at, const SensorDataExtent& e) { return at < e.begin; });
    if (after != extents_.begin() && position_ < std::prev(after)->end) limit_ = std::min(std::prev(after)->end, size_);
}

int BoundedRawStream::read(void* into, size_t size, size_t count) {
    if (size == 0 || position_ >= limit_) return 0;
    const std::uint64_t bytes = std::min<std::uint64_t>(std::uint64_t(size) * count, limit_ - position_);
    std::memcpy(into, bytes_ + position_, bytes);
    position_ += bytes;
    // Rounds up: three 4-byte items with 10 bytes left copy 10 and return 3.
    return int((bytes + size - 1) / size);  // as LibRaw's buffer stream counts a part of an item
}

int BoundedRawStream::seek(INT64 offset, int whence) {
    // Clamps to the file: in 100 bytes, 90 + 20 gives 100 and 10 - 20 gives 0.
    const auto from = [&](std::uint64_t base) {
        if (offset < 0) return std::uint64_t(-offset) > base ? 0 : base - std::uint64_t(-offset);
        return std::uint64_t(offset) > size_ - std::min(base, size_) ? size_ : base + std::uint64_t(offset);
    };
    switch (whence) {
    case SEEK_SET: moveTo(from(0)); break;
    case SEEK_CUR: moveTo(from(position_)); break;
    case SEEK_END: moveTo(from(size_)); break;
    default: break;
    }
    return 0;
}

char* BoundedRawStream::gets(char* into, int size) {
    if (size < 1 || position_ >= limit_) return nullptr;
    int n = 0;
    while (n < size - 1 && position_ < limit_) {
        const char c = char(bytes_[position_++]);
        into[n++] = c;
        if (c == '\n') break;
    }
    into[n] = '\0';
    return into;
}

int BoundedRawStream::scanf_one(const char* format, void* value) {
    if (position_ >= limit_) return 0;
    // The file's bytes have no terminator, so sscanf gets a copy whose 25th byte stays zero.
    char text[25] = {};
    std::memcpy(text, bytes_ + position_, std::min<std::uint64_t>(24, limit_ - position_));
    const int scanned = std::sscanf(text, format, value);
    // A failed match leaves the position alone; "12 34" read at 0 leaves it on the blank at 2.
    if (scanned > 0) {
        // Past the token, as LibRaw's buffer stream does: up to the next blank or 24 bytes on.
        for (int skipped = 1; ++position_ < limit_; ++skipped) {
            const unsigned char c = bytes_[position_];
            if (c == 0 || c == ' ' || c == '\t' || c == '\n' || skipped > 24) break;
        }
    }
    return scanned;
}

int BoundedRawStream::jpeg_src(void* decompressor) {
    // libjpeg reads the bytes in place; `position_` does not move.
    jpeg_mem_src(static_cast<j_decompress_ptr>(decompressor), bytes_ + position_, static_cast<unsigned long>(limit_ - position_));
    return 0;
}

}  // namespace quill::imageio
