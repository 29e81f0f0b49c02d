#include "Restoration/PersonMaskCore.h"

#include <algorithm>
#include <vector>

namespace quill {

std::size_t largestConfidentRegion(const std::uint8_t* mask, int width, int height) {
    if (!mask || width < 1 || height < 1) return 0;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    std::size_t largest = 0;
    std::vector<std::uint8_t> seen(n, 0);
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < n; ++start) {
        if (seen[start] || mask[start] < kPersonCoreLevel) continue;
        std::size_t area = 0;
        seen[start] = 1;
        stack.assign(1, start);
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            ++area;
            const std::size_t x = i % std::size_t(width);
            const auto visit = [&](std::size_t j) {
                if (!seen[j] && mask[j] >= kPersonCoreLevel) seen[j] = 1, stack.push_back(j);
            };
            if (x > 0) visit(i - 1);
            if (x + 1 < std::size_t(width)) visit(i + 1);
            if (i >= std::size_t(width)) visit(i - std::size_t(width));
            if (i + std::size_t(width) < n) visit(i + std::size_t(width));
        }
        largest = std::max(largest, area);
    }
    return largest;
}

bool hasConfidentPersonCore(const std::uint8_t* mask, int width, int height, double photoPixels) {
    if (!mask || width < 1 || height < 1) return false;
    const double n = double(width) * double(height);
    const double needed = std::max(kPersonCoreMinimumShare * n, kPersonCoreMinimumPixels * n / std::max(photoPixels, 1.0));
    return double(largestConfidentRegion(mask, width, height)) >= needed;
}

}  // namespace quill
