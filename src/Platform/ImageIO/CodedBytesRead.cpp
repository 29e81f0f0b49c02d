#include "Platform/ImageIO/CodedBytesRead.h"

#include "Platform/CallBeside.h"

#include <algorithm>
#include <future>

namespace quill::imageio {

std::optional<std::uint64_t> bytesReadByCutting(const std::vector<QByteArrayView>& units, const CutDecode& decode,
                                                CutDecodes decodes) {
    std::vector<std::size_t> probed;
    std::uint64_t read = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].size() >= kProbedUnitMinimum) probed.push_back(i);
        else read += std::uint64_t(units[i].size());
    }
    // The largest units are probed; the others are not known to be read and count nothing.
    std::stable_sort(probed.begin(), probed.end(), [&](std::size_t a, std::size_t b) { return units[a].size() > units[b].size(); });
    if (probed.size() > std::size_t(kMaxProbedUnits)) probed.resize(std::size_t(kMaxProbedUnits));
    const auto firstCut = [&](std::size_t i) {
        return units[i].size() - std::max<qsizetype>(kProbedUnitMinimum, units[i].size() / 16);
    };
    std::future<std::optional<Samples>> firstOfLargest;
    if (!probed.empty() && decodes == CutDecodes::firstBesideWhole) firstOfLargest = callBeside([&] { return decode(probed[0], firstCut(probed[0])); });
    const std::optional<Samples> whole = decode(units.size(), 0);
    const bool beside = firstOfLargest.valid();
    const std::optional<Samples> largestCut = beside ? firstOfLargest.get() : std::nullopt;
    if (!whole || whole->empty()) return std::nullopt;
    for (const std::size_t i : probed) {
        const qsizetype length = units[i].size();
        const auto same = [&](qsizetype keep) { return decode(i, keep) == whole; };
        // Cut to `differs` bytes the picture differs (the unit read further), cut to
        // `shortest` it does not; the unit counts `differs`, what it is known to read.
        qsizetype differs = length;
        if (beside && i == probed[0] ? largestCut == whole : same(firstCut(i))) {
            qsizetype shortest = firstCut(i);
            differs = 0;
            const qsizetype step = std::max<qsizetype>(kProbedUnitMinimum, length / 32);
            while (shortest - differs > step) {
                const qsizetype middle = differs + (shortest - differs) / 2;
                (same(middle) ? shortest : differs) = middle;
            }
        }
        read += std::uint64_t(differs);
    }
    return read;
}

}  // namespace quill::imageio
