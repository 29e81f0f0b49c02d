#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace quill {

// The last `Size` values a render made and may want again (noise tiles, gradient
// positions of a preview rendered on every slider change), most recently used last.
// Threads: any; find() holds a lock while it looks and while `make` runs.
template <typename T, std::size_t Size>
class RecentlyUsed {
public:
    // The kept value `matches` accepts, now the most recently used; else the one `make`
    // returns, kept in place of the least recently used.
    template <typename Matches, typename Make>
    std::shared_ptr<const T> find(Matches&& matches, Make&& make) {
        std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (matches(**it)) {
                auto value = *it;
                kept_.erase(it);
                kept_.push_back(value);
                return value;
            }
        if (kept_.size() == Size) kept_.erase(kept_.begin());
        kept_.push_back(make());
        return kept_.back();
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<const T>> kept_;
};

}  // namespace quill
