#pragma once
#include "Render/PreparedLUT.h"

#include <array>
#include <cstdint>
#include <vector>

// Turning the samples of a `.cube` table into a prepared cube, internal to the
// cube parser. Samples are red, green, blue triples in file order, red index
// fastest. A 3D table of at most kMaxPreparedCubeDimension per side over the
// domain 0…1 is copied as it is; larger tables and other domains are resampled
// trilinearly onto a grid of at most that side over 0…1 (points outside the
// table's domain take its edge values); a 1D table becomes a cube that sends each
// channel through its own curve, linearly interpolated. A domain whose low and
// high ends (nearly) coincide maps every grid point to the table's first entry.
namespace quill::cubelut {

using Triples = std::vector<float>;  // red, green, blue of each sample, in file order

struct Domain {
    std::array<float, 3> lo{0, 0, 0};
    std::array<float, 3> hi{1, 1, 1};
    bool isStandard() const {
        for (int c = 0; c < 3; ++c)
            if (std::abs(lo[c]) >= 0.00001f || std::abs(hi[c] - 1.0f) >= 0.00001f) return false;
        return true;
    }
};

// `samples` holds n³ triples.
PreparedLUT prepare3D(const Triples& samples, std::int64_t n, const Domain& domain);
// `samples` holds n triples.
PreparedLUT expand1D(const Triples& samples, std::int64_t n, const Domain& domain);

}  // namespace quill::cubelut
