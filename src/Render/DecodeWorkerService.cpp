/*
 * Answers decode requests from one descriptor with replies on another, inside a process that caps
 * its own memory and processor time. The serving loop takes one frame at a time, parses it, sets
 * the processor-time limit and has answer() decode and write the reply before the next frame is
 * read. A decoder's error travels back inside a reply and the loop goes on; a frame that does not
 * parse or a reply that cannot be written ends it. The limits must be applied before serving,
 * since the memory cap is measured from what is mapped at that moment.
 */
#include "Render/DecodeWorkerService.h"

#include "Platform/Imaging/Parallel.h"
#include "Render/DecodeWorkerLimits.h"
#include "Render/DecodeWorkerProtocol.h"
#include "Render/ImageOpenPreviewPayload.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace quill::decodeworker {
namespace {

// _exit runs no destructors or exit handlers, which might need memory that is no longer there.
[[noreturn]] void endForMemory() { ::_exit(kExitMemoryLimit); }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The first field of statm is the mapped size in pages: 5000 pages of 4096 bytes give 20,480,000.
// If the file cannot be opened the result is 0, and the limit is then the bare budget.
std::int64_t mappedBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QByteArray pages = statm.readLine().split(' ').value(0);
    return pages.toLongLong() * ::sysconf(_SC_PAGESIZE);
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// ASan ends a process whose allocation fails or whose resident set passes its limit
// through the same death as a memory error it found; only the first two are limits.
void onSanitizerDeath() {
    // With no report, or an empty description, the death counts as a limit. For any other report
    // the callback returns, and the sanitizer ends the process with its own status.
    const char* description = __asan_report_present() ? __asan_get_report_description() : "";
    if (!description || !*description || std::strstr(description, "out-of-memory") ||
        std::strstr(description, "allocation-size-too-big") || std::strstr(description, "rss"))
        ::_exit(kExitMemoryLimit);
}
#endif

void limitAddressSpace(std::int64_t budgetBytes) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(&onSanitizerDeath);
    (void)budgetBytes;  // the client hands ASan its limits
#elif defined(__SANITIZE_THREAD__)
    (void)budgetBytes;  // the sanitizer's shadow rules out an address-space limit
#else
    // RLIMIT_AS counts everything mapped, libraries and thread stacks included, so the budget
    // comes on top of what is already there.
    const rlim_t limit = rlim_t(mappedBytes() + budgetBytes);
    const rlimit space{limit, limit};
    ::setrlimit(RLIMIT_AS, &space);
#endif
}

void armProcessorTime(int seconds) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // RLIMIT_CPU counts from the start of the process, so the time already used is part of the
    // sum, in whole seconds plus one: 7.6 s user and 1.2 s system give 7 + 1 + 1 = 9.
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    // At the soft limit the kernel sends SIGXCPU, at the hard limit SIGKILL. With 9 seconds used
    // and 10 allowed they are 19 and 21.
    const rlimit cpu{used + rlim_t(seconds), used + rlim_t(seconds) + 2};
    ::setrlimit(RLIMIT_CPU, &cpu);
}

std::optional<QByteArray> readFrame(int fd) {
    char length[4];
    if (!readAll(fd, length, 4)) return std::nullopt;
    const std::uint32_t size = frameLengthOf(length);
    // Checked before the buffer is allocated, so that a bad length cannot ask for gigabytes. A
    // length of 0 is valid and gives an empty payload.
    if (size > kMaxFrameBytes) return std::nullopt;
    QByteArray payload(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && !readAll(fd, payload.data(), size)) return std::nullopt;
    return payload;
}

// The length counts the payload alone; the reader works out the size of the pixels from the width
// and height in the reply. The first failed write stops the rest and may leave a reply cut short,
// so the stream cannot be used after false.
bool writeFrame(int fd, const QByteArray& payload, const void* pixels = nullptr, std::size_t pixelBytes = 0) {
    const QByteArray length = frameLength(std::uint32_t(payload.size()));
    return writeAll(fd, length.constData(), 4) && writeAll(fd, payload.constData(), std::size_t(payload.size())) &&
           (pixelBytes == 0 || writeAll(fd, pixels, pixelBytes));
}

#if defined(QUILL_DECODE_WORKER_TEST_REQUESTS)
bool startsWith(const QString& path, const char* marker) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(qint64(std::strlen(marker))) == marker;
}

[[noreturn]] void spinForever() {
    // volatile keeps the compiler from dropping the loop.
    volatile std::uint64_t sink = 0;
    for (;;) sink = sink + 1;
}

[[noreturn]] void allocateForever() {
    std::vector<char*> held;
    for (;;) {
        char* block = new char[64u << 20];
        std::memset(block, 1, 64u << 20);  // resident, as a decoder's planes are
        held.push_back(block);
    }
}
#endif

// True means that a reply was written, even one that reports a failed decode. False means that a
// write failed or that the kind matched no case.
bool answer(int fd, const Request& request) {
#if defined(QUILL_DECODE_WORKER_TEST_REQUESTS)
    if (startsWith(request.path, kRunawayMemoryForTesting)) allocateForever();
    if (startsWith(request.path, kRunawayTimeForTesting)) spinForever();
    if (startsWith(request.path, kHangForTesting))
        for (;;) ::pause();
    if (startsWith(request.path, kCrashForTesting)) std::abort();
#endif
    ReplyHeader reply;
    switch (request.kind) {
    case RequestKind::thumbnail: {
        auto thumbnail = loadThumbnail(request.path, request.maxPixelSize);
        if (!thumbnail) {
            reply.error = thumbnail.error();
            return writeFrame(fd, encodeReply(request.kind, reply));
        }
        reply.ok = true;
        reply.width = thumbnail->width();
        reply.height = thumbnail->height();
        // The byte count must equal width × height × 4, or the reader would take the next reply
        // from the wrong place.
        return writeFrame(fd, encodeReply(request.kind, reply), thumbnail->bits(), std::size_t(thumbnail->byteCount()));
    }
    case RequestKind::properties:
        reply.ok = true;
        // There is no error path here: ok is true whatever comes back, and the reply itself says
        // whether properties are present.
        reply.properties = readImageProperties(request.path);
        return writeFrame(fd, encodeReply(request.kind, reply));
    case RequestKind::firstRead: {
        // The decoded payload is dropped here; only success or the error goes back.
        const auto payload = openPreviewPayload(request.path);
        reply.ok = payload.has_value();
        if (!payload) reply.error = payload.error();
        return writeFrame(fd, encodeReply(request.kind, reply));
    }
    }
    return false;
}

}  // namespace

void applyDecodeWorkerLimits(const Limits& limits) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::mallopt(M_ARENA_MAX, 2);
    (void)imaging::pixelThreadBudget();  // starts the pool before the size is taken
    // operator new calls this handler when it finds no memory, so the process ends before a
    // bad_alloc could be thrown and caught inside a decoder.
    std::set_new_handler(&endForMemory);
    // Comes last so that what the steps above mapped is not taken from the budget. The shift turns
    // MiB into bytes: 512 becomes 536,870,912.
    limitAddressSpace(limits.memoryBudgetMiB << 20);
}

int serveDecodeRequests(int inputFd, int outputFd, const Limits& limits) {
    for (;;) {
        const std::optional<QByteArray> frame = readFrame(inputFd);
        if (!frame) return 0;  // the application closed the pipe or went away
        const std::optional<Request> request = decodeRequest(*frame);
        if (!request) return 1;
        armProcessorTime(limits.cpuSeconds);
        if (!answer(outputFd, *request)) return 1;
    }
}

}  // namespace quill::decodeworker
