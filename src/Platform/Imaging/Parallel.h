#pragma once
#include <cstdint>
#include <functional>

namespace quill::imaging {

// Runs body(begin, end) over [0, count) in chunks of about `grain` items on all
// cores. Safe to call from inside another parallelFor (the inner one may then run
// on fewer threads). The body must not throw.
void parallelFor(std::int64_t count, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body);

}  // namespace quill::imaging
