/*
 * Turns a fatal signal into a small text record and, at a later start, turns such records into
 * crash events. install() reads and deletes the leftovers, opens and locks this process's own
 * record, and installs onSignal() last, because the handler works only with globals prepared
 * beforehand. onSignal() and eventFromRecord() share the text format, one "signal <decimal>" line
 * followed by "frame 0x<hex>" lines, so a change to one needs the same change in the other.
 */
#include "Platform/CrashReport/CrashSignalRecorder.h"

#include "Platform/AppPaths.h"
#include "Platform/Log.h"

#include <QDir>
#include <QFile>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

namespace quill::CrashSignalRecorder {
namespace {

// gPrevious runs parallel to this list: the action replaced for kSignals[i] is kept in
// gPrevious[i].
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kMaxFrames = 64;

int gRecordFd = -1;
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];
// 1600 bytes. A frame line with a 12-digit address takes 6 + 2 + 12 + 1 = 21 bytes, so 64 of them
// plus "signal 11\n" need 1354. append() and appendNumber() drop whatever would run past the end.
char gBuffer[64 + kMaxFrames * 24];
void* gFrames[kMaxFrames];
bool gInstalled = false;

const QLoggingCategory& signalRecorderLog() { return logCategory("CrashReporter"); }

// Appends text / a number to gBuffer at `length`; all async-signal-safe.
void append(std::size_t& length, const char* text) {
    while (*text && length < sizeof gBuffer) gBuffer[length++] = *text++;
}
// Digits come out lowest first and are copied in reverse: 26 in base 16 yields 'a', '1' and is
// written as "0x1a". The do-while lets 0 produce one digit.
void appendNumber(std::size_t& length, unsigned long long value, unsigned base) {
    char digits[32];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && count < 32);
    if (base == 16) append(length, "0x");
    while (count && length < sizeof gBuffer) gBuffer[length++] = digits[--count];
}

void onSignal(int signal, siginfo_t*, void*) {
    std::size_t length = 0;
    append(length, "signal ");
    appendNumber(length, unsigned(signal), 10);
    append(length, "\n");
    const int frames = backtrace(gFrames, kMaxFrames);
    for (int i = 0; i < frames; ++i) {
        append(length, "frame ");
        appendNumber(length, reinterpret_cast<std::uintptr_t>(gFrames[i]), 16);
        append(length, "\n");
    }
    if (gRecordFd >= 0) {
        // write() may accept only part of the text, so the loop continues from the first unwritten
        // byte.
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(gRecordFd, gBuffer + done, length - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        ::fsync(gRecordFd);
    }
    // The earlier action must be back before raise(), or the signal would enter this handler
    // again. The signal stays blocked while its handler runs, so the raised one is delivered once
    // the handler returns.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == signal) ::sigaction(signal, &gPrevious[i], nullptr);
    ::raise(signal);
}

std::vector<CrashReportEvent> collectLeftovers(const QString& folder) {
    std::vector<CrashReportEvent> events;
    const QStringList names = QDir(folder).entryList({QStringLiteral("crash-*.record")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = folder + u'/' + name;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // The kernel drops a flock() when its holder ends, however it ends, so getting the lock
        // shows that the run behind this record is over.
        if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) continue;  // a running copy holds it
        const QByteArray record = file.read(64 * 1024);
        if (!record.trimmed().isEmpty()) events.push_back(eventFromRecord(record));
        QFile::remove(path);
    }
    return events;
}

}  // namespace

// Lines of any other form are skipped, and a record without a signal line gives signal 0,
// "unknown". The text "signal 11\nframe 0x1a" gives the message "Crash: signal 11 (SIGSEGV)" and
// the frames "0x1a"; mid(6) cuts "frame " but keeps the "0x".
CrashReportEvent eventFromRecord(const QByteArray& record) {
    int signal = 0;
    QStringList frames;
    for (const QByteArray& line : record.split('\n')) {
        if (line.startsWith("signal ")) signal = line.mid(7).toInt();
        else if (line.startsWith("frame 0x")) frames.append(QString::fromLatin1(line.mid(6)));
    }
    const char* abbreviation = signal > 0 ? sigabbrev_np(signal) : nullptr;
    const QString name = abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QStringLiteral("unknown");
    CrashReportEvent event;
    event.level = CrashReportLevel::fatal;
    event.message = QStringLiteral("Crash: signal %1 (%2)").arg(signal).arg(name);
    event.extras.insert(QStringLiteral("signal"), QString::number(signal));
    event.extras.insert(QStringLiteral("frames"), frames.join(u' '));
    return event;
}

std::vector<CrashReportEvent> install(const QString& folder) {
    if (gInstalled) return {};
    if (auto made = AppPaths::ensurePrivateDirectory(folder); !made) {
        qCWarning(signalRecorderLog()) << "Crash records off:" << made.error();
        return {};
    }
    // From here on a repeated call returns nothing, even if the record file cannot be created
    // below. A folder that could not be made leaves the flag unset, so install() can be tried
    // again.
    gInstalled = true;
    // Must come before the open below: process ids are reused, and O_TRUNC would erase an old
    // record that has this process's number.
    std::vector<CrashReportEvent> events = collectLeftovers(folder);

    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/crash-%1.record").arg(::getpid()));
    gRecordFd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (gRecordFd < 0 || ::flock(gRecordFd, LOCK_EX | LOCK_NB) != 0) {
        qCWarning(signalRecorderLog()) << "Crash records off: cannot create the record file:" << std::strerror(errno);
        return events;
    }
    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    backtrace(gFrames, kMaxFrames);

    // Static because the handler may need it long after install() returns. A separate stack lets
    // the handler run even when the signal came from an exhausted normal stack; SA_ONSTACK below
    // selects it.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = &onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
    return events;
}

}  // namespace quill::CrashSignalRecorder
