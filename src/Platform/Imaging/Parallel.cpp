#include "Platform/Imaging/Parallel.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>

namespace quill::imaging {

void parallelFor(std::int64_t count, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body) {
    if (count <= 0) return;
    grain = std::max<std::int64_t>(1, grain);
    const std::int64_t chunks = (count + grain - 1) / grain;
    if (chunks == 1) {
        body(0, count);
        return;
    }
    cv::parallel_for_(cv::Range(0, int(chunks)), [&](const cv::Range& r) {
        body(std::int64_t(r.start) * grain, std::min(count, std::int64_t(r.end) * grain));
    }, double(chunks));
}

}  // namespace quill::imaging
