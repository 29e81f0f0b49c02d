// The admission rule at its edges: the free allowance, what coded bytes buy, sizes
// whose products overflow, and the memory budget of a full decode.
#include "Platform/ImageIO/DecodeAdmission.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace quill::imageio {
namespace {

TEST(DecodeAdmissionTest, CostIsJudgedAgainstTheFreeAllowanceAndTheData) {
    using Kind = ImageIOError::Kind;
    constexpr std::int64_t kMiB = std::int64_t(1) << 20;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t perByte = decodeBytesPerCodedByte(ImageFileFormat::png);
    const struct {
        const char* name;
        DecodeCost cost;
        std::optional<Kind> refused;      // at any size
        std::optional<Kind> fullRefused;  // at full size
    } cases[] = {
        {"within the free allowance on no data", {ImageFileFormat::png, kFreeDecodeBytes / 4, kFreeDecodeBytes, 0}, {}, {}},
        {"a byte past it on no data", {ImageFileFormat::png, 1, kFreeDecodeBytes + 1, 0}, Kind::truncated, {}},
        {"past it, paid for by data", {ImageFileFormat::png, 1, kFreeDecodeBytes + perByte * kMiB, kMiB}, {}, {}},
        {"pixels count at 4 bytes each", {ImageFileFormat::png, kFreeDecodeBytes / 4 + 1, 0, 0}, Kind::truncated, {}},
        {"pixels whose bytes overflow", {ImageFileFormat::png, kMax / 2, 0, 0}, Kind::truncated, {}},
        {"data whose allowance overflows", {ImageFileFormat::jpeg, 1, kDecodeMemoryBudget, kMax / 3}, {}, {}},
        {"past the memory budget", {ImageFileFormat::jpeg, 1, kDecodeMemoryBudget + 1, kMax / 3}, {}, Kind::tooLarge},
        // A JPEG's scans each go over its blocks: up to 16 passes hide in its decode.
        {"16 passes over the free allowance", {ImageFileFormat::jpeg, kFreeDecodeBytes / 4, 0, 0, 16}, {}, {}},
        {"32 passes over half of it", {ImageFileFormat::jpeg, kFreeDecodeBytes / 8 + 1, 0, 0, 32}, Kind::truncated, {}},
        {"883 passes, paid for by data", {ImageFileFormat::jpeg, kMiB, 0, 883 * kMiB / 64, 883}, {}, {}},
        {"passes whose cost overflows", {ImageFileFormat::jpeg, kMax / 8, 0, 0, 1e300}, Kind::truncated, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto admitted = admitDecode(c.cost);
        EXPECT_EQ(admitted ? std::nullopt : std::optional(admitted.error().kind), c.refused);
        if (!admitted) {
            EXPECT_FALSE(admitted.error().message.isEmpty());
        }
        const auto full = admitFullDecode(c.cost);
        EXPECT_EQ(full ? std::nullopt : std::optional(full.error().kind), c.fullRefused);
    }
}

}  // namespace
}  // namespace quill::imageio
