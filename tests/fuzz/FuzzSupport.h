#pragma once
#include <QByteArray>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares. Targets have the libFuzzer shape
// (LLVMFuzzerTestOneInput) and call prepare() first: it runs once per process.
namespace quill::fuzz {

// Once per process: silences Qt's log output (damaged input is logged on every
// run), and gives the process its own temporary Application Support, Caches and
// settings store so nothing of the user's is read or written.
void prepare();

// The input as a QByteArray without copying (valid during the call only).
inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A property every input must have: a failure aborts with `what`, so the fuzzer
// keeps the input as a finding like a sanitizer report.
void require(bool condition, const char* what);

}  // namespace quill::fuzz
