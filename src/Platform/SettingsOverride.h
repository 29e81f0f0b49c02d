#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace quill {

// Settings built into the program that a test may replace for the rest of the
// process: value(fallback) is the last set() replacement, else fallback(). The
// fallback runs outside the lock. Any thread.
template <typename Settings>
class SettingsOverride {
public:
    void set(const Settings& settings) {
        QMutexLocker lock(&mutex_);
        replacement_ = settings;
    }

    template <typename Fallback>
    Settings value(Fallback fallback) const {
        {
            QMutexLocker lock(&mutex_);
            if (replacement_) return *replacement_;
        }
        return fallback();
    }

private:
    mutable QMutex mutex_;
    std::optional<Settings> replacement_;
};

}  // namespace quill
