#pragma once
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// Tells when the system runs short of memory, in place of the platform's
// memory-pressure events (warning and critical are one event here).
//
// Two ways to watch, chosen when the source starts:
//   1. pressure trigger: the kernel's pressure-stall information for memory, this
//      process's control group first ("<cgroup2 mount>/<group>/memory.pressure"),
//      else the system's ("/proc/pressure/memory"). A trigger "some 150000 2000000"
//      is registered (tasks stalled on memory for 150 ms within a 2 s window; the
//      window is a multiple of 2 s so that unprivileged processes may register it)
//      and the file is polled for POLLPRI. The kernel fires it at most once per
//      window. The kernel also fires a new trigger on the first stall of any size
//      after it is registered (it measures that first window from a stall total
//      that is not this trigger's), so every wake-up is checked against the file's
//      own "some ... total=" counter (microseconds): an event fires only when that
//      total has grown by at least kTriggerStall since the previous reading (the
//      registration or the previous wake-up); a wake-up whose total cannot be read
//      is taken as the kernel says.
//   2. available-memory sampling, when no trigger can be registered (no such file,
//      an older kernel that refuses unprivileged triggers): every 2 s the share of
//      available memory is read (MemAvailable / MemTotal of /proc/meminfo, and,
//      when the control group has a limit, (memory.max - memory.current) /
//      memory.max; the smaller counts). An event fires when it falls below
//      kLowAvailableShare; no further event fires until it has risen above
//      kRecoveredAvailableShare (hysteresis, so a share hovering at the line fires
//      once).
//   When neither can be read, the source watches nothing (mode none).
//
// Threads: the source runs one thread of its own; `handler` runs there for each
// event and must return soon (hand the work to a pool). simulate() calls the
// handler on the calling thread, as an event would. The destructor stops the
// thread (within one poll wake-up) before returning.
namespace quill {

class MemoryPressureSource {
public:
    using Handler = std::function<void()>;

    enum class Mode { pressureTrigger, availableMemorySampling, none };

    static constexpr double kLowAvailableShare = 0.10;
    static constexpr double kRecoveredAvailableShare = 0.15;
    static constexpr std::chrono::milliseconds kSamplingInterval{2000};
    // The stall of the trigger "some 150000 2000000", in microseconds.
    static constexpr std::int64_t kTriggerStall = 150000;

    // Where the source reads; tests point these at files of their own.
    struct Locations {
        QString systemPressure = QStringLiteral("/proc/pressure/memory");
        QString meminfo = QStringLiteral("/proc/meminfo");
        QString selfCgroup = QStringLiteral("/proc/self/cgroup");
        QString mounts = QStringLiteral("/proc/self/mounts");
        std::chrono::milliseconds samplingInterval = kSamplingInterval;
        bool allowTrigger = true;  // false: go straight to sampling
    };

    explicit MemoryPressureSource(Handler handler);
    MemoryPressureSource(Handler handler, Locations locations);
    ~MemoryPressureSource();
    MemoryPressureSource(const MemoryPressureSource&) = delete;
    MemoryPressureSource& operator=(const MemoryPressureSource&) = delete;

    Mode mode() const { return mode_; }
    // The pressure file with the trigger, or empty.
    const QString& pressureFile() const { return pressureFile_; }

    void simulate() const;

    // The sampling rule on its own: given the current available share, whether
    // an event fires now; `armed` carries the hysteresis between samples
    // (initially true).
    static bool crossesLow(double availableShare, bool& armed);
    // The smallest available share the locations report, or a negative value when
    // nothing could be read.
    static double availableShare(const Locations& locations);
    // The "some" line's "total=" of a pressure file's text (microseconds of stall
    // since boot), or a negative value when there is none.
    static std::int64_t someStallTotal(const QByteArray& pressureText);
    // The trigger rule on its own: given the stall total read at a wake-up
    // (negative: unreadable), whether the wake-up is an event; `lastTotal` holds
    // the previous reading (negative: none) and takes this one.
    static bool confirmsTrigger(std::int64_t total, std::int64_t& lastTotal);

private:
    void run();

    Handler handler_;
    Locations locations_;
    Mode mode_ = Mode::none;
    QString pressureFile_;
    int pressureFd_ = -1;
    std::int64_t lastStallTotal_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace quill
