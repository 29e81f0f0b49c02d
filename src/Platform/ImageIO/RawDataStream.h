#pragma once
#include "Platform/ImageIO/RawDataExtents.h"

#include <QByteArrayView>

#include <libraw/libraw_datastream.h>

#include <cstdint>
#include <vector>

// The file in memory as LibRaw reads it, with one difference from LibRaw's own
// buffer stream: once a seek lands inside one of the sensor data's extents
// (RawDataExtents.h: a tile, or the run of strips LibRaw reads), every read ends at
// that extent's end, as at the file's end, until the next seek. LibRaw's decoders
// never look at a tile's byte count and read on into the next tile; here a tile
// whose coded data runs out at its end is a truncation (LibRaw reports the end of
// the data), not the next tile's bytes decoded as its own. JPEG data handed to
// libjpeg (lossy DNG) ends there too. Outside the extents (before the limits are
// set, while LibRaw reads tile offsets) reads reach the file's end.
//
// The bytes must outlive the stream; one LibRaw instance, one thread, uses it.
namespace quill::imageio {

class BoundedRawStream final : public LibRaw_abstract_datastream {
public:
    explicit BoundedRawStream(QByteArrayView file);

    // Sorted, disjoint extents; reads are limited from the next seek on.
    void limitReadsTo(std::vector<SensorDataExtent> extents);

    int valid() override { return 1; }
    int read(void* into, size_t size, size_t count) override;
    int seek(INT64 offset, int whence) override;
    INT64 tell() override { return INT64(position_); }
    INT64 size() override { return INT64(size_); }
    int get_char() override { return position_ < limit_ ? bytes_[position_++] : -1; }
    char* gets(char* into, int size) override;
    int scanf_one(const char* format, void* value) override;
    int eof() override { return position_ >= limit_; }
    void* make_jas_stream() override { return nullptr; }
    int jpeg_src(void* decompressor) override;

private:
    void moveTo(std::uint64_t position);

    const unsigned char* bytes_;
    std::uint64_t size_, position_ = 0, limit_;
    std::vector<SensorDataExtent> extents_;
};

}  // namespace quill::imageio
