// The .cube parser: any bytes give a prepared cube within its bounds or an error.
#include "FuzzSupport.h"

#include "Render/CubeLUT.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const auto parsed = parseCubeLUT(fuzz::bytes(data, size), QStringLiteral("fuzz.cube"));
    // An error is a valid outcome for arbitrary bytes; its message is built so that this code runs
    // too.
    if (!parsed) {
        (void)parsed.error().message();
        return 0;
    }
    // Checked before the entry count, which follows from the side: a side of 2 needs 2 × 2 × 2 × 4
    // = 32 floats.
    fuzz::require(parsed->dimension >= 2 && parsed->dimension <= kMaxPreparedCubeDimension, "prepared side in 2…64");
    const auto& cube = *parsed->cubeData;
    fuzz::require(cube.size() == std::size_t(parsed->dimension * parsed->dimension * parsed->dimension * 4),
                  "side³ RGBA entries");
    for (float v : cube) fuzz::require(std::isfinite(v), "finite entries");
    return 0;
}
