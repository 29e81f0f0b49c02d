#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quill {

// The largest side of a prepared cube (64³ entries of 16 bytes: 4 MiB).
inline constexpr std::int64_t kMaxPreparedCubeDimension = 64;

// A colour cube ready for rendering: `dimension`³ entries of four floats (red,
// green, blue, alpha = 1) over the input domain 0…1 of each channel, red index
// varying fastest, then green, then blue.
//
// The entries are shared and never change once made, so a cube handed out by the
// cache to many render threads costs a reference count, not a 4 MiB copy.
struct PreparedLUT {
    using CubeData = std::shared_ptr<const std::vector<float>>;

    std::int64_t dimension = 0;
    CubeData cubeData;

    // The floats of the cube (empty for a default-constructed value).
    std::span<const float> entries() const {
        return cubeData ? std::span<const float>(*cubeData) : std::span<const float>();
    }
    // True when the side is 2…64 and the entries are exactly dimension³ RGBA quadruples.
    bool isValid() const {
        return dimension >= 2 && dimension <= kMaxPreparedCubeDimension && cubeData &&
               cubeData->size() == static_cast<std::size_t>(dimension * dimension * dimension * 4);
    }

    // Equal dimension and equal floats (shared or not).
    bool operator==(const PreparedLUT& other) const {
        if (dimension != other.dimension) return false;
        if (cubeData == other.cubeData) return true;
        if (!cubeData || !other.cubeData) return false;
        return *cubeData == *other.cubeData;
    }
};

}  // namespace quill
