#include "Platform/ImageIO/ContentChunks.h"

#include "Platform/Imaging/Parallel.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

namespace quill::imageio {
namespace {

// 256 fixed pseudo-random values, one a byte value, for the rolling hash.
constexpr std::array<std::uint64_t, 256> kGear = [] {
    std::array<std::uint64_t, 256> gear{};
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::uint64_t& g : gear) {
        state += 0x9E3779B97F4A7C15u;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        g = z ^ (z >> 31);
    }
    return gear;
}();

struct Chunk {
    std::uint64_t hash;
    std::uint32_t size;
};

// Calls chunk(hash, size) for each chunk of `pieces`, in order.
template <typename Each>
void forEachChunk(const std::vector<QByteArrayView>& pieces, Each chunk) {
    constexpr qsizetype kMinChunk = 16, kMaxChunk = 128;
    constexpr std::uint64_t kBoundary = 31;  // a cut about every 32 bytes past the least
    for (const QByteArrayView bytes : pieces) {
        for (qsizetype start = 0; start < bytes.size();) {
            const qsizetype most = std::min(bytes.size(), start + kMaxChunk);
            qsizetype end = std::min(bytes.size(), start + kMinChunk);
            std::uint64_t hash = 0;
            while (end < most) {
                hash = (hash << 1) + kGear[std::uint8_t(bytes[end++])];
                if ((hash & kBoundary) == 0) break;
            }
            const std::string_view bytesOfChunk(bytes.data() + start, std::size_t(end - start));
            chunk(std::uint64_t(std::hash<std::string_view>{}(bytesOfChunk)), std::uint32_t(end - start));
            start = end;
        }
    }
}

std::uint64_t spread(std::uint64_t z) {
    z ^= z >> 33;
    z *= 0xFF51AFD7ED558CCDu;
    return z ^ (z >> 33);
}

}  // namespace

bool ChunkSet::insert(std::uint64_t hash) {
    if (hash == 0) hash = 1;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::size_t(spread(hash)) & mask;; at = (at + 1) & mask) {
        if (slots_[at] == hash) return false;
        if (slots_[at] == 0) {
            slots_[at] = hash;
            ++count_;
            return true;
        }
    }
}

void ChunkSet::grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(1024, old.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t hash : old) {
        if (hash == 0) continue;
        std::size_t at = std::size_t(spread(hash)) & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = hash;
    }
}

std::uint64_t freshBytes(const std::vector<QByteArrayView>& pieces, ChunkSet& seen) {
    std::uint64_t fresh = 0;
    forEachChunk(pieces, [&](std::uint64_t hash, std::uint32_t size) {
        if (seen.insert(hash)) fresh += size;
    });
    return fresh;
}

std::vector<std::uint64_t> freshBytesInOrder(const std::vector<std::vector<QByteArrayView>>& lists) {
    std::vector<std::uint64_t> fresh(lists.size(), 0);
    // Each chunk's hash belongs to one shard, and whether it is fresh is decided by
    // that shard's set alone, in the lists' order: the shards are counted side by
    // side. A batch of lists is chunked side by side (each list's chunks put by
    // shard), then counted: only a batch's chunks are held at once.
    const std::size_t shardCount = std::size_t(std::max(1, imaging::pixelThreadBudget()));
    const std::size_t batch = shardCount * 16;
    const auto shardOf = [&](std::uint64_t hash) {
        return std::size_t((std::uint64_t(std::uint32_t(hash >> 32)) * shardCount) >> 32);
    };
    std::vector<ChunkSet> shards(shardCount);
    std::vector<std::vector<Chunk>> chunks;  // [list of the batch][shard]
    std::vector<std::uint64_t> parts;        // [shard][list of the batch]
    for (std::size_t first = 0; first < lists.size(); first += batch) {
        const std::size_t count = std::min(batch, lists.size() - first);
        chunks.assign(count * shardCount, {});
        imaging::parallelFor(std::int64_t(count), 1, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i)
                forEachChunk(lists[first + std::size_t(i)], [&](std::uint64_t hash, std::uint32_t size) {
                    chunks[std::size_t(i) * shardCount + shardOf(hash)].push_back({hash, size});
                });
        });
        parts.assign(shardCount * count, 0);
        imaging::parallelFor(std::int64_t(shardCount), 1, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t s = begin; s < end; ++s)
                for (std::size_t i = 0; i < count; ++i)
                    for (const Chunk& c : chunks[i * shardCount + std::size_t(s)])
                        if (shards[std::size_t(s)].insert(c.hash)) parts[std::size_t(s) * count + i] += c.size;
        });
        for (std::size_t s = 0; s < shardCount; ++s)
            for (std::size_t i = 0; i < count; ++i) fresh[first + i] += parts[s * count + i];
    }
    return fresh;
}

}  // namespace quill::imageio
