#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/ML/MLError.h"

// A dense, row-major tensor: the value that goes into and comes out of a model
// (a multi-array in the platform's terms).
//
// A tensor either owns its bytes (made here, zero-filled) or views memory kept
// alive by an owner (a runtime output, read without a copy). Copies share the
// bytes. Readers must check elementType() before reading: a model's outputs are
// untrusted, and a float16 output read as float32 would run past its end.
namespace quill {

enum class MLElementType { float32, float16, float64, int8, uint8, int32, int64, boolean, other };

// Bytes per element; 0 for `other`.
std::size_t elementSize(MLElementType type);

class MLTensor {
public:
    // Largest number of elements a tensor made here may hold (1 GiB of float32).
    static constexpr std::int64_t kMaxElements = std::int64_t(1) << 28;

    MLTensor() = default;

    // A zero-filled tensor. Fails for a negative dimension, an `other` type or a
    // size over kMaxElements.
    static std::expected<MLTensor, MLError> make(MLElementType type, std::vector<std::int64_t> shape);
    // A float32 tensor holding `values` (whose size must match the shape).
    static std::expected<MLTensor, MLError> fromFloats(std::vector<std::int64_t> shape, const std::vector<float>& values);
    // A view of `data`, which `owner` keeps alive. The caller vouches that `data`
    // holds elementCount × elementSize bytes.
    static MLTensor view(MLElementType type, std::vector<std::int64_t> shape, const void* data,
                         std::shared_ptr<const void> owner);

    bool isNull() const { return data_ == nullptr && elementCount_ == 0 && shape_.empty(); }
    MLElementType elementType() const { return type_; }
    const std::vector<std::int64_t>& shape() const { return shape_; }
    std::int64_t elementCount() const { return elementCount_; }
    std::size_t byteCount() const { return std::size_t(elementCount_) * elementSize(type_); }

    const void* data() const { return data_; }
    // Float32 elements, or null for any other type.
    const float* floats() const { return type_ == MLElementType::float32 ? static_cast<const float*>(data_) : nullptr; }
    // Writable bytes of a tensor made here; null for a view.
    void* mutableData() { return owned_ ? data_ : nullptr; }
    float* mutableFloats() { return type_ == MLElementType::float32 ? static_cast<float*>(mutableData()) : nullptr; }

private:
    MLElementType type_ = MLElementType::float32;
    std::vector<std::int64_t> shape_;
    std::int64_t elementCount_ = 0;
    void* data_ = nullptr;
    bool owned_ = false;
    std::shared_ptr<const void> owner_;
};

// The elements as 32-bit floats, in storage order: float32 copied, float16
// widened, float64 narrowed, integers and booleans converted one by one. Nothing
// for an `other` type. Use it where an output's declared type may vary; the
// element type decides how the bytes are read, never the caller's guess.
std::optional<std::vector<float>> flattenFloats(const MLTensor& tensor);

// One IEEE 754 half-precision value as a float (subnormals, infinities and NaN kept).
float halfToFloat(std::uint16_t half);

}  // namespace quill
