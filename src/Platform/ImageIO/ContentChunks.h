#pragma once
#include <QByteArrayView>

#include <cstdint>
#include <vector>

// Coded bytes cut into chunks where their content says, to count the bytes no
// other place of a file holds too. The bytes are cut where a rolling hash of the
// last five bytes (each byte's fixed pseudo-random value, the sum shifted a bit a
// byte) has its low five bits clear, chunks 16 to 128 bytes long, so that the same
// bytes cut the same way wherever they stand: copies of coded data, and copies that
// differ in a byte, add only the chunks around the difference; runs of one byte
// value (zeros, filler) count a chunk once. Each piece is cut on its own.
//
// A chunk is known by a 64-bit hash of its bytes; two chunks of one hash count as
// one (of 10⁶ chunks, two distinct ones share a hash with a chance of about 10⁻⁷).
// Threads: ChunkSet is one thread's; freshBytesInOrder chunks the lists side by
// side on the pixel pool and counts them in order, in shards of the hashes side by
// side (a 32 MB grid of 192 tiles in about 15 ms on 15 threads, against 60 ms in one
// set).
namespace quill::imageio {

// The hashes of the chunks seen: a table of open addressing, grown as it fills.
class ChunkSet {
public:
    // Whether `hash` is new (and now seen).
    bool insert(std::uint64_t hash);

private:
    void grow();
    std::vector<std::uint64_t> slots_;  // 0: empty
    std::size_t count_ = 0;
};

// The bytes of `pieces` in chunks that `seen` does not hold yet (which it then holds).
std::uint64_t freshBytes(const std::vector<QByteArrayView>& pieces, ChunkSet& seen);

// freshBytes of each list of pieces after all the lists before it, in order.
std::vector<std::uint64_t> freshBytesInOrder(const std::vector<std::vector<QByteArrayView>>& lists);

}  // namespace quill::imageio
