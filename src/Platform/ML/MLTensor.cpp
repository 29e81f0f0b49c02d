#include "Platform/ML/MLTensor.h"

#include <cstring>
#include <new>

namespace quill {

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
        if (d != 0 && count > kMaxElements / d)
            return std::unexpected(MLError{MLError::Kind::invalidInput, QStringLiteral("Tensor too large")});
        count *= d;
    }
    if (count > kMaxElements) return std::unexpected(MLError{MLError::Kind::invalidInput, QStringLiteral("Tensor too large")});
    const std::size_t bytes = std::max<std::size_t>(1, std::size_t(count) * size);
    std::shared_ptr<std::byte[]> storage(new (std::nothrow) std::byte[bytes]());
    if (!storage) return std::unexpected(MLError{MLError::Kind::invalidInput, QStringLiteral("Not enough memory for a tensor")});
    MLTensor t;
    t.type_ = type;
    t.shape_ = std::move(shape);
    t.elementCount_ = count;
    t.data_ = storage.get();
    t.owned_ = true;
    t.owner_ = std::move(storage);
    return t;
}

std::expected<MLTensor, MLError> MLTensor::fromFloats(std::vector<std::int64_t> shape, const std::vector<float>& values) {
    auto t = make(MLElementType::float32, std::move(shape));
    if (!t) return t;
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

}  // namespace quill
