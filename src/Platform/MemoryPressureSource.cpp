/*
 * Watches for memory shortage on a thread of its own and calls the handler for each event. The
 * constructor picks the way to watch, a kernel pressure trigger or else periodic sampling, and
 * starts the thread last. run() waits in poll() and passes each trigger through confirmsTrigger()
 * and each sample through crossesLow() before calling the handler. The destructor ends the wait
 * through an eventfd, joins the thread and then closes the descriptors.
 */
#include "Platform/MemoryPressureSource.h"

#include "Platform/Log.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace quill {
namespace {

const QLoggingCategory& pressureLog() { return logCategory("MemoryPressure"); }

// The first number is the stall in microseconds and has to agree with kTriggerStall, which
// confirmsTrigger() compares against.
constexpr char kTrigger[] = "some 150000 2000000";

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Reads up to a fixed bound and does not ask for the size first, because files under /proc
    // report a size of 0.
    return file.read(64 * 1024);
}

// The memory controller's folder of this process's control group (cgroup v2), or
// empty when the process sits in the root group or there is no v2 hierarchy.
QString cgroupFolder(const MemoryPressureSource::Locations& locations) {
    QByteArray group;
    // The v2 entry has the form "0::/some/group"; cutting three characters leaves the path with
    // its leading slash.
    for (const QByteArray& line : readSmallFile(locations.selfCgroup).split('\n'))
        if (line.startsWith("0::")) group = line.mid(3).trimmed();
    // A path with ".." leads out of the mounted hierarchy, so it cannot simply be appended to the
    // mount point below.
    if (group.isEmpty() || group == "/" || group.contains("..")) return {};
    for (const QByteArray& line : readSmallFile(locations.mounts).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The fields of a mounts line are device, mount point and type. The group's own leading
        // slash joins the two paths.
        if (fields.size() > 2 && fields[2] == "cgroup2") return QString::fromUtf8(fields[1] + group);
    }
    return {};
}

// "Name:   12345 kB" of /proc/meminfo, in kB.
std::optional<double> meminfoValue(const QByteArray& text, const char* name) {
    for (const QByteArray& line : text.split('\n')) {
        // The colon must follow the name directly, so a longer name with the same beginning does
        // not match. The length test before it keeps the index in range.
        if (!line.startsWith(name) || line.size() <= qsizetype(std::strlen(name)) || line[qsizetype(std::strlen(name))] != ':')
            continue;
        bool ok = false;
        const double value = line.mid(qsizetype(std::strlen(name)) + 1).trimmed().split(' ').value(0).toDouble(&ok);
        if (ok) return value;
    }
    return std::nullopt;
}

std::optional<double> numberFile(const QString& path) {
    bool ok = false;
    const double value = readSmallFile(path).trimmed().toDouble(&ok);  // "max" fails: no limit
    return ok ? std::optional(value) : std::nullopt;
}

// The trigger lives as long as the descriptor it was written to, so the caller must keep the
// returned one open while watching and close it afterwards.
int openTrigger(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // sizeof counts the terminating zero, so it is written along with the text.
    if (::write(fd, kTrigger, sizeof kTrigger) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

MemoryPressureSource::MemoryPressureSource(Handler handler) : MemoryPressureSource(std::move(handler), Locations{}) {}

MemoryPressureSource::MemoryPressureSource(Handler handler, Locations locations)
    : handler_(std::move(handler)), locations_(std::move(locations)) {
    if (locations_.allowTrigger) {
        const QString group = cgroupFolder(locations_);
        for (const QString& path : {group.isEmpty() ? QString() : group + QStringLiteral("/memory.pressure"),
                                    locations_.systemPressure}) {
            if (path.isEmpty()) continue;
            pressureFd_ = openTrigger(path);
            if (pressureFd_ >= 0) {
                pressureFile_ = path;
                // This first reading is the baseline for the first wake-up; without it
                // confirmsTrigger() would accept that wake-up unchecked.
                lastStallTotal_ = someStallTotal(readSmallFile(path));
                mode_ = Mode::pressureTrigger;
                break;
            }
        }
    }
    // A share of 0 is a valid reading that means no memory is left; only a negative one rules
    // sampling out.
    if (mode_ == Mode::none && availableShare(locations_) >= 0) mode_ = Mode::availableMemorySampling;
    if (mode_ == Mode::none) {
        qCWarning(pressureLog()) << "Memory pressure: neither pressure-stall information nor available memory can be read";
        return;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without this descriptor the destructor could not wake the thread, so none is started and the
    // mode goes back to none.
    if (wakeFd_ < 0) {
        qCWarning(pressureLog()) << "Memory pressure: cannot create the wake-up descriptor:" << std::strerror(errno);
        if (pressureFd_ >= 0) ::close(pressureFd_);
        pressureFd_ = -1;
        mode_ = Mode::none;
        return;
    }
    // Everything run() uses is set before this point, as the members are shared with the new
    // thread without a lock.
    thread_ = std::thread([this] { run(); });
}

MemoryPressureSource::~MemoryPressureSource() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
        // The join must come before the closes below, because run() may still be polling both
        // descriptors.
        thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (pressureFd_ >= 0) ::close(pressureFd_);
}

void MemoryPressureSource::simulate() const {
    if (handler_) handler_();
}

bool MemoryPressureSource::crossesLow(double availableShare, bool& armed) {
    if (availableShare < 0) return false;
    if (armed && availableShare < kLowAvailableShare) {
        armed = false;
        return true;
    }
    if (!armed && availableShare > kRecoveredAvailableShare) armed = true;
    return false;
}

std::int64_t MemoryPressureSource::someStallTotal(const QByteArray& pressureText) {
    for (const QByteArray& line : pressureText.split('\n')) {
        if (!line.startsWith("some ")) continue;
        for (const QByteArray& field : line.split(' ')) {
            if (!field.startsWith("total=")) continue;
            bool ok = false;
            const qlonglong total = field.mid(6).trimmed().toLongLong(&ok);
            return ok && total >= 0 ? std::int64_t(total) : -1;
        }
    }
    return -1;
}

bool MemoryPressureSource::confirmsTrigger(std::int64_t total, std::int64_t& lastTotal) {
    const std::int64_t previous = lastTotal;
    // The baseline moves even when the wake-up is rejected, so small stalls do not add up.
    // Readings of 1000000, 1100000 and 1240000 confirm nothing, as the steps of 100000 and 140000
    // both stay below 150000.
    lastTotal = total;
    if (total < 0 || previous < 0) return true;
    return total - previous >= kTriggerStall;
}

// Both shares are ratios, so kB in one source and bytes in the other do not matter. If half the
// system's memory is available but the group uses 950 of its limit of 1000, the result is 0.05.
double MemoryPressureSource::availableShare(const Locations& locations) {
    double share = -1;
    const QByteArray meminfo = readSmallFile(locations.meminfo);
    const auto total = meminfoValue(meminfo, "MemTotal");
    const auto available = meminfoValue(meminfo, "MemAvailable");
    if (total && available && *total > 0) share = std::clamp(*available / *total, 0.0, 1.0);
    const QString group = cgroupFolder(locations);
    if (!group.isEmpty()) {
        const auto limit = numberFile(group + QStringLiteral("/memory.max"));
        const auto current = numberFile(group + QStringLiteral("/memory.current"));
        if (limit && current && *limit > 0) {
            const double groupShare = std::clamp((*limit - *current) / *limit, 0.0, 1.0);
            share = share < 0 ? groupShare : std::min(share, groupShare);
        }
    }
    return share;
}

void MemoryPressureSource::run() {
    bool armed = true;
    for (;;) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {pressureFd_, POLLPRI, 0}};
        const bool trigger = mode_ == Mode::pressureTrigger;
        const int timeout = trigger ? -1 : int(locations_.samplingInterval.count());
        // When sampling, only the wake-up descriptor is polled and the timeout sets the pace. With
        // a trigger there is no timeout.
        const int ready = ::poll(fds, trigger ? 2 : 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            qCWarning(pressureLog()) << "Memory pressure: poll failed:" << std::strerror(errno);
            return;
        }
        // The stop request is looked at first, so a trigger that arrives together with it no
        // longer reaches the handler.
        if (fds[0].revents) return;
        if (trigger) {
            if (fds[1].revents & POLLERR) {
                qCWarning(pressureLog()) << "Memory pressure: the pressure file went away; watching stops";
                return;
            }
            if (!(fds[1].revents & POLLPRI)) continue;
            // Kept for the log message only, because confirmsTrigger() overwrites lastStallTotal_.
            const std::int64_t before = lastStallTotal_;
            if (!confirmsTrigger(someStallTotal(readSmallFile(pressureFile_)), lastStallTotal_)) {
                qCDebug(pressureLog()) << "Memory pressure: trigger with" << (lastStallTotal_ - before)
                                       << "microseconds of stall since the last reading ignored";
                continue;
            }
            if (handler_) handler_();
        } else if (crossesLow(availableShare(locations_), armed) && handler_) {
            // Reached after a timeout, when the share has just fallen below the low mark.
            // crossesLow() is evaluated before handler_ is tested, so `armed` follows the samples
            // even without a handler.
            handler_();
        }
    }
}

}  // namespace quill
