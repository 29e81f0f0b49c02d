/*
 * Turns a grid's tile list into a verdict by measuring tiles in rounds. The order drops tiles with
 * duplicate data and shuffles the rest; each round claims tiles from its front, measures them with
 * the codec's own reader and records the byte counts in one evidence object, whose state ends the
 * loop. Claiming and recording stay on the calling thread; only the measuring runs side by side.
 */
#include "Platform/ImageIO/HeifTileSample.h"

#include "Platform/ImageIO/Av1BytesRead.h"
#include "Platform/ImageIO/HevcBytesRead.h"
#include "Platform/CallBeside.h"
#include "Platform/Imaging/Parallel.h"

#include <algorithm>

namespace quill::imageio {
namespace {

// Each step can be undone modulo 2^64, so two different indices never get the same value and the
// sort below meets no ties.
std::uint64_t mixed(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

ImageIOError tooFewForTheTiles() {
    return {ImageIOError::Kind::corrupt,
            QStringLiteral("HEIF: the image's coded data are far too few for what its tiles decode to")};
}

std::vector<std::size_t> tileSampleOrder(const HeifGrid& grid) {
    std::vector<std::size_t> order;
    // A tile is its own key only where its data first appear: keys 0, 1, 0, 3 keep tiles 0, 1 and
    // 3.
    for (std::size_t i = 0; i < grid.tileKeys.size(); ++i)
        if (grid.tileKeys[i] == i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return mixed(a) < mixed(b); });
    return order;
}

std::optional<std::uint64_t> measuredTileRead(QByteArrayView file, const HeifGrid& grid, std::size_t index,
                                              CutDecodes decodes) {
    if (index >= grid.tileCodings.size()) return std::nullopt;
    const HeifGrid::TileCoding& coding = grid.tileCodings[index];
    switch (coding.codec) {
    case HeifGrid::Codec::hevc:
        return hevcBytesRead(bytesAt(file, coding.configuration), bytesAt(file, coding.units), decodes);
    case HeifGrid::Codec::av1: {
        const std::vector<QByteArrayView> configuration = bytesAt(file, coding.configuration);
        // The AV1 reader takes a single configuration unit, so only the first is passed, or an
        // empty view when there is none.
        return av1BytesRead(configuration.empty() ? QByteArrayView() : configuration.front(), bytesAt(file, coding.units),
                            decodes);
    }
    case HeifGrid::Codec::other:
        break;
    }
    return std::nullopt;
}

std::expected<void, ImageIOError> judgeTileSample(QByteArrayView file, const HeifGrid& grid) {
    HeifTileEvidence evidence(grid, file);
    if (!evidence.judging()) return {};
    const std::vector<std::size_t> order = tileSampleOrder(grid);
    const std::size_t width = std::size_t(std::max(1, imaging::pixelThreadBudget()));
    std::size_t next = 0;
    // With a thread budget of 8 the rounds hold at most 1, 8, 32, 32 tiles; with a budget of 1
    // they stay at one.
    for (std::size_t most = 1; evidence.judging() && next < order.size(); most = most == 1 ? width : 4 * width) {
        std::vector<std::size_t> round;
        while (round.size() < most && next < order.size() && evidence.claim(order[next])) round.push_back(order[next++]);
        // A declined claim leaves `next` where it was, so without this exit the loop could spin
        // while still judging.
        if (round.empty()) break;
        std::vector<std::optional<std::uint64_t>> reads(round.size());
        // True in the first round only, which is capped at one tile.
        if (next == 1) {
            // The first tile is measured on a thread of its own while the pool reckons
            // the fresh bytes of every tile.
            auto first = callBeside([&] { return measuredTileRead(file, grid, round[0]); });
            evidence.prepare();
            reads[0] = first.get();
        } else {
            // Each index writes its own slot of `reads`, so no lock is needed.
            imaging::parallelFor(std::int64_t(round.size()), 1, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i)
                    reads[std::size_t(i)] = measuredTileRead(file, grid, round[std::size_t(i)], CutDecodes::firstBesideWhole);
            });
        }
        // Recorded in the sample's order, whatever order the measures ended in.
        for (std::size_t i = 0; i < round.size(); ++i) evidence.record(round[i], reads[i].value_or(0));
    }
    // Running out of tiles without a refusal also lets the grid stand.
    if (evidence.refused()) return std::unexpected(tooFewForTheTiles());
    return {};
}

}  // namespace quill::imageio
