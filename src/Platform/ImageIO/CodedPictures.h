#pragma once
#include <QByteArrayView>

#include <cstdint>
#include <vector>

// What a coded HEIF item makes its decoder produce, whatever its 'ispe' says: the
// largest picture size its sequence headers declare and the number of pictures its
// data start, each decoded at that size (HevcPictures, Av1Pictures).
namespace quill::imageio {

struct CodedPictures {
    std::uint64_t width = 0, height = 0;  // the largest the sequence headers declare
    std::uint64_t pictures = 0;
    // The units of the data that the pictures are made of, whole (HEVC slice
    // segments and parameter sets without their lengths; AV1 sequence headers,
    // frame headers, frames and tile groups with their headers and sizes), without
    // filler, padding, metadata or bytes no unit holds.
    std::vector<QByteArrayView> coded;
};

}  // namespace quill::imageio
