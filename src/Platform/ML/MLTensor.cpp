/*
 * Creates tensors, either with zeroed storage of their own or as views of memory held by an owner,
 * and converts their elements to 32-bit floats. make() is the checked way to get storage, and
 * fromFloats() builds on it. Both kinds of tensor keep their memory through the same shared
 * pointer; owned_ alone decides whether writing is allowed. flattenFloats() reads either kind and
 * picks the conversion by the stored element type.
 */
#include "Platform/ML/MLTensor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace quill {

// The 0 for `other` doubles as the mark by which make() refuses a type it cannot store.
std::size_t elementSize(MLElementType type) {
    switch (type) {
    case MLElementType::float32: return 4;
    case MLElementType::float16: return 2;
    case MLElementType::float64: return 8;
    case MLElementType::int8: return 1;
    case MLElementType::uint8: return 1;
    case MLElementType::int32: return 4;
    case MLElementType::int64: return 8;
    case MLElementType::boolean: return 1;
    case MLElementType::other: return 0;
    }
    return 0;
}

std::expected<MLTensor, MLError> MLTensor::make(MLElementType type, std::vector<std::int64_t> shape) {
    const std::size_t size = elementSize(type);
    if (size == 0) return std::unexpected(MLError{MLError::Kind::invalidInput, QStringLiteral("Unsupported element type")});
    std::int64_t count = 1;
    for (const std::int64_t d : shape) {
        if (d < 0) return std::unexpected(MLError{MLError::Kind::invalidInput, QStringLiteral("Negative tensor dimension")});
        // Dividing before multiplying keeps count within kMaxElements, so the product cannot
        // overflow. With the limit at 268435456, {65536, 4096} just fits, while {65536, 4097}
        // fails because 268435456 / 4097 is 65520. A zero dimension skips the division and makes
        // the count 0.
        if (d != 0 && count > kMaxElements / d)
            return std::unexpected(MLError{MLError::Kind::invalidInput, QStringLiteral("Tensor too large")});
        count *= d;
    }
    if (count > kMaxElements) return std::unexpected(MLError{MLError::Kind::invalidInput, QStringLiteral("Tensor too large")});
    // At least one byte is allocated, so a tensor without elements still has a data pointer that
    // is not null.
    const std::size_t bytes = std::max<std::size_t>(1, std::size_t(count) * size);
    // The trailing parentheses zero the bytes, and nothrow turns a failed array allocation into a
    // null pointer, which is tested next.
    std::shared_ptr<std::byte[]> storage(new (std::nothrow) std::byte[bytes]());
    if (!storage) return std::unexpected(MLError{MLError::Kind::invalidInput, QStringLiteral("Not enough memory for a tensor")});
    MLTensor t;
    t.type_ = type;
    t.shape_ = std::move(shape);
    t.elementCount_ = count;
    // The raw pointer must be taken before storage is moved into owner_, since the move leaves
    // storage null.
    t.data_ = storage.get();
    t.owned_ = true;
    t.owner_ = std::move(storage);
    return t;
}

std::expected<MLTensor, MLError> MLTensor::fromFloats(std::vector<std::int64_t> shape, const std::vector<float>& values) {
    auto t = make(MLElementType::float32, std::move(shape));
    if (!t) return t;
    // An empty shape has an element count of 1, so it takes exactly one value and not none.
    if (std::size_t(t->elementCount()) != values.size())
        return std::unexpected(MLError{MLError::Kind::invalidInput, QStringLiteral("Value count does not match the shape")});
    if (!values.empty()) std::memcpy(t->mutableData(), values.data(), values.size() * sizeof(float));
    return t;
}

MLTensor MLTensor::view(MLElementType type, std::vector<std::int64_t> shape, const void* data, std::shared_ptr<const void> owner) {
    MLTensor t;
    t.type_ = type;
    std::int64_t count = 1;
    for (const std::int64_t d : shape) count *= d;
    t.shape_ = std::move(shape);
    t.elementCount_ = count;
    t.data_ = const_cast<void*>(data);  // never written: owned_ stays false
    t.owner_ = std::move(owner);
    return t;
}

// Splits the half into 1 sign, 5 exponent and 10 mantissa bits and rebuilds them as a float. The
// shift by 13 aligns the 10 mantissa bits with the top of a float's 23.
float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t bits = 0;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);  // infinity or NaN
    } else if (exponent != 0) {
        // 112 is the difference of the exponent biases, 127 - 15. For 0x3c00 the exponent 15
        // becomes 127, which gives 1.0.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // Subnormal: normalise into a float exponent.
        std::uint32_t e = 113;
        // Shifts until the leading one reaches bit 10, which ends because the mantissa is not
        // zero. 0x0001 takes ten shifts, so e drops from 113 to 103 and the result is 2^-24.
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            --e;
        }
        // The mask removes the leading one, which a normal float implies and does not store.
        bits = sign | (e << 23) | ((mantissa & 0x3ffu) << 13);
    } else {
        bits = sign;
    }
    return std::bit_cast<float>(bits);
}

namespace {

// Reads as many elements as out already holds, so the caller must size out first.
template <typename T>
void widen(const void* data, std::vector<float>& out) {
    const auto* p = static_cast<const T*>(data);
    std::transform(p, p + out.size(), out.begin(), [](T v) { return float(v); });
}

}  // namespace

std::optional<std::vector<float>> flattenFloats(const MLTensor& tensor) {
    if (tensor.elementCount() < 0 || (tensor.elementCount() > 0 && !tensor.data())) return std::nullopt;
    std::vector<float> out;
    try {
        // This size bounds the reads of every branch below.
        out.resize(std::size_t(tensor.elementCount()));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const void* d = tensor.data();
    switch (tensor.elementType()) {
    case MLElementType::float32:
        if (!out.empty()) std::memcpy(out.data(), d, out.size() * sizeof(float));
        break;
    case MLElementType::float16: {
        const auto* p = static_cast<const std::uint16_t*>(d);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = halfToFloat(p[i]);
        break;
    }
    case MLElementType::float64: widen<double>(d, out); break;
    case MLElementType::int8: widen<std::int8_t>(d, out); break;
    case MLElementType::uint8:
    case MLElementType::boolean: widen<std::uint8_t>(d, out); break;
    case MLElementType::int32: widen<std::int32_t>(d, out); break;
    // A float holds whole numbers exactly only up to 2^24, so larger ones may be rounded: 16777217
    // becomes 16777216.
    case MLElementType::int64: widen<std::int64_t>(d, out); break;
    case MLElementType::other: return std::nullopt;
    }
    return out;
}

}  // namespace quill
