/*
 * Hands decode requests to child processes over pipes and turns a worker's death, silence or
 * damaged reply into an error value. A public call fills an Exchange and passes it to run(), which
 * consults the remembered failures, borrows a Worker, lets runOn() do the talking and gives the
 * Worker back whatever the outcome. The mutex guards the idle list, the worker count, the
 * remembered failures and the statistics; it is not held while a process is started or a reply
 * awaited. A borrowed Worker belongs to one caller alone, so its pid and descriptors need no lock.
 */
#include "Render/DecodeWorkerPool.h"

#include "Platform/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quill {
namespace {

using namespace decodeworker;
using Clock = std::chrono::steady_clock;

const QLoggingCategory& workerLog() { return logCategory("ImageIO"); }

// Wraps a message for the log; the inner kind is a filler here, and callers tell these failures
// apart by the outer kind.
ContainedDecodeError failure(ContainedDecodeError::Kind kind, const QString& message) {
    return {kind, {ImageIOError::Kind::unreadable, message}};
}

// Why a worker that ended in the middle of a request ended.
ContainedDecodeError deathOf(int status) {
    using Kind = ContainedDecodeError::Kind;
    // `status` is the raw value from waitpid(), so it must pass WIFEXITED or WIFSIGNALED before
    // its code or signal is read. An exit with status 87 (kExitMemoryLimit) is a memory failure,
    // while an exit with 1 falls through to the last line.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitMemoryLimit)
        return failure(Kind::memoryLimit, QStringLiteral("The decode worker ran out of its memory"));
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return failure(Kind::timeLimit, QStringLiteral("The decode worker used up its processor time"));
    // Our own kills are told apart where they are made; another SIGKILL is the system's
    // out-of-memory killer.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return failure(Kind::memoryLimit, QStringLiteral("The decode worker was killed for its memory"));
    if (WIFSIGNALED(status))
        return failure(Kind::workerFailed, QStringLiteral("The decode worker crashed (signal %1)").arg(WTERMSIG(status)));
    return failure(Kind::workerFailed, QStringLiteral("The decode worker ended (status %1)").arg(WEXITSTATUS(status)));
}

// The application's environment as it started. A worker is started on the thread of
// the request that needs it, a pool thread, where walking `environ` would race any
// setenv() of the main thread; so the environment is read once on the main thread,
// while the QCoreApplication is made and before any pool work runs. A program with no
// QCoreApplication reads it at its first worker.
const std::vector<std::string>* gStartingEnvironment = nullptr;

// Copies the strings, so later changes to the process's environment do not reach the result.
std::vector<std::string> currentEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
    return environment;
}

void takeStartingEnvironment() {
    // The first copy is kept if another QCoreApplication is made later. It is never freed, so
    // references to it stay valid in any thread.
    if (!gStartingEnvironment) gStartingEnvironment = new std::vector<std::string>(currentEnvironment());
}
Q_COREAPP_STARTUP_FUNCTION(takeStartingEnvironment)

const std::vector<std::string>& applicationEnvironment() {
    if (gStartingEnvironment) return *gStartingEnvironment;
    // Initialisation of a local static runs once even when several requests arrive together; the
    // others wait for it.
    static const std::vector<std::string> atFirstWorker = currentEnvironment();
    return atFirstWorker;
}

// The worker's environment: the application's (its pixel thread budget too: the pool's
// threads start before the worker takes its size, so they cost none of its budget,
// and a thumbnail's band decode needs them to keep its pace), with few malloc arenas,
// and under AddressSanitizer the limits RLIMIT_AS cannot give there.
std::vector<std::string> workerEnvironment(const Limits& limits) {
    std::vector<std::string> environment;
    // Collects the application's own ASAN_OPTIONS, which go back in at the end, so that the
    // variable appears once in the list.
    std::string sanitizer;
    for (const std::string& text : applicationEnvironment()) {
        if (text.starts_with("MALLOC_ARENA_MAX=")) continue;
        if (text.starts_with("ASAN_OPTIONS=")) {
            // 13 is the length of "ASAN_OPTIONS=", so only the value remains.
            sanitizer = text.substr(13);
            continue;
        }
        environment.push_back(text);
    }
    environment.emplace_back("MALLOC_ARENA_MAX=2");
#if defined(__SANITIZE_ADDRESS__)
    const auto budget = std::to_string(limits.memoryBudgetMiB);
    // Our settings go after the inherited ones because the sanitizer lets a later setting replace
    // an earlier one. With the default budget of 1024 MiB the largest allocation is 1024 and the
    // resident limit 1024 + 512 = 1536.
    sanitizer += (sanitizer.empty() ? "" : ":") + std::string("allocator_may_return_null=1:detect_leaks=0") +
                 ":max_allocation_size_mb=" + budget +
                 ":hard_rss_limit_mb=" + std::to_string(limits.memoryBudgetMiB + kSanitizerResidentMarginMiB);
#else
    (void)limits;
#endif
    if (!sanitizer.empty()) environment.push_back("ASAN_OPTIONS=" + sanitizer);
    return environment;
}

// How a wait for reply bytes finished. After `ended` the worker still has to be reaped; after
// `timedOut` or `cancelled` it may still be running and has to be killed, or its late reply would
// be read as the answer to the next request.
enum class Wait { done, ended, timedOut, cancelled };

}  // namespace

// One place for a process in the pool. With pid -1 it is an empty place, which runOn() fills
// through start(); a Worker therefore outlives the processes it holds, and reap() makes it empty
// again.
struct DecodeWorkerPool::Worker {
    pid_t pid = -1;
    int toWorker = -1;
    int fromWorker = -1;

    bool isRunning() const { return pid > 0; }
    void closePipes() {
        if (toWorker >= 0) ::close(toWorker);
        if (fromWorker >= 0) ::close(fromWorker);
        toWorker = fromWorker = -1;
    }
    // The exit status of a worker that is ending (or ended) by itself.
    int reap() {
        // The pipes must close before the wait: a worker blocked reading its input sees the end of
        // it, and one blocked writing a reply has its write fail. Waiting first could block both
        // sides for good.
        closePipes();
        int status = 0;
        // A signal handled in this thread may interrupt the wait; without the retry the child
        // would stay a zombie and its status be lost.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return status;
    }
    // Only for a running worker: with pid -1, ::kill would signal every process this one is
    // allowed to signal. The reap afterwards collects the child, and its status is dropped because
    // the caller already knows the reason.
    void kill() {
        ::kill(pid, SIGKILL);
        reap();
    }
    ~Worker() {
        if (isRunning()) reap();  // its input closes first, so an idle worker ends at once
    }
};

struct DecodeWorkerPool::Remembered {
    QString path;
    qint64 size = 0;
    qint64 modified = 0;
    ContainedDecodeError failure;
};

// What one request carries through run() and runOn(): `request` is set by the public call, `reply`
// by a decoded answer, and `pixels` only by a successful thumbnail.
struct DecodeWorkerPool::Exchange {
    Request request;
    ReplyHeader reply;
    Bitmap pixels;
};

namespace {

// Reads exactly `size` bytes, giving up at the deadline or when the token is cancelled.
Wait receive(int fd, void* data, std::size_t size, Clock::time_point deadline, const CancellationToken& cancellation) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        if (cancellation.isCancelled()) return Wait::cancelled;
        // The cast drops fractions, so less than a millisecond left counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::timedOut;
        pollfd watched{fd, POLLIN, 0};
        // Sleeps at most 50 ms at a time, because a cancelled token does not wake poll();
        // cancellation is noticed within about that time. With 30 ms left it sleeps 30.
        const int ready = ::poll(&watched, 1, int(std::min<long long>(left, 50)));
        if (ready < 0 && errno != EINTR) return Wait::ended;
        // Nothing to read yet, or a signal arrived: go round again to check the token and the
        // clock.
        if (ready <= 0) continue;
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero bytes mean that the write end is closed, usually because the worker ended, even if
        // part of the data has come.
        if (got <= 0) return Wait::ended;
        bytes += got;
        size -= std::size_t(got);
    }
    return Wait::done;
}

// Checks the size a worker claims before memory is allocated for it. For a request of 256, a reply
// of 256 × 171 passes and one of 257 × 171 or 0 × 171 does not. Failed replies and the other
// request kinds bring no pixels, so they pass unchecked.
bool replyFits(const Request& request, const ReplyHeader& reply) {
    if (request.kind != RequestKind::thumbnail || !reply.ok) return true;
    const std::int32_t longest = std::max(1, request.maxPixelSize);
    return reply.width >= 1 && reply.height >= 1 && reply.width <= longest && reply.height <= longest;
}

}  // namespace

DecodeWorkerPool& DecodeWorkerPool::shared() {
    // Its destructor never runs, so leaving the application does not wait for a worker; the system
    // closes the pipes with the process.
    static DecodeWorkerPool* pool = new DecodeWorkerPool(decodeWorkerPath());  // lives as long as the process
    return *pool;
}

QString DecodeWorkerPool::decodeWorkerPath() {
    QStringList candidates;
    // applicationDirPath() needs an application object; without one only the build path, where
    // defined, is tried.
    if (QCoreApplication::instance()) {
        const QString programs = QCoreApplication::applicationDirPath();
        candidates << programs + QStringLiteral("/quillmarrow-decoder")
                   << programs + QStringLiteral("/../libexec/quillmarrow/quillmarrow-decoder");
    }
#if defined(QUILL_DECODE_WORKER_BUILD_PATH)
    candidates << QStringLiteral(QUILL_DECODE_WORKER_BUILD_PATH);
#endif
    // The first candidate that is an executable file wins, so the order above is the order of
    // preference.
    for (const QString& candidate : candidates) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable()) return QDir::cleanPath(file.absoluteFilePath());
    }
    return {};
}

// At least one worker is allowed, since with none takeWorker() would wait for ever.
DecodeWorkerPool::DecodeWorkerPool(QString workerPath, Limits limits, int maxWorkers)
    : workerPath_(std::move(workerPath)), limits_(limits), maxWorkers_(std::max(1, maxWorkers)) {
    // A worker that dies while a request is written to it must fail that write, not
    // end the application.
    std::signal(SIGPIPE, SIG_IGN);
}

// Defined here, where Worker is complete, because destroying `idle_` runs ~Worker(). Only workers
// that were given back are in that list, so no request may be in flight when the pool goes.
DecodeWorkerPool::~DecodeWorkerPool() = default;

// Starts a process in an empty Worker and leaves the Worker untouched on failure. The caller must
// not hold the mutex, which is taken at the end for the statistics.
bool DecodeWorkerPool::start(Worker& worker) {
    if (workerPath_.isEmpty()) return false;
    int input[2], output[2];
    // O_CLOEXEC keeps these ends out of processes other threads start meanwhile. A stray copy of a
    // write end would hide the end of the stream from its reader.
    if (::pipe2(input, O_CLOEXEC) != 0) return false;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]), ::close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit the close-on-exec flag, so the worker keeps them as
    // its standard input and output. Standard error stays the application's.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // These strings must live until posix_spawn() returns, as `arguments` only points into them.
    const std::string program = workerPath_.toStdString();
    const std::string memory = "--memory-mib=" + std::to_string(limits_.memoryBudgetMiB);
    const std::string cpu = "--cpu-seconds=" + std::to_string(limits_.cpuSeconds);
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(memory.c_str()),
                         const_cast<char*>(cpu.c_str()), nullptr};
    std::vector<std::string> environment = workerEnvironment(limits_);
    // Points into `environment`, which must not change from here on; the null pointer ends the
    // list.
    std::vector<char*> variables;
    for (std::string& variable : environment) variables.push_back(variable.data());
    variables.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn() returns the error number itself and does not report through errno.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, variables.data());
    // Next the parent closes the worker's ends. If it kept output[1], reading from a dead worker
    // would never reach the end of the stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]), ::close(output[1]);
    if (error != 0) {
        ::close(input[1]), ::close(output[0]);
        return false;
    }
    worker.pid = pid;
    worker.toWorker = input[1];
    worker.fromWorker = output[0];
    std::lock_guard lock(mutex_);
    ++statistics_.workersStarted;
    return true;
}

std::unique_ptr<DecodeWorkerPool::Worker> DecodeWorkerPool::takeWorker() {
    std::unique_lock lock(mutex_);
    // Waits until a worker is idle or there is room for another. `workerCount_` counts places, not
    // live processes, and never goes down, so every place taken must come back through giveBack().
    idleChanged_.wait(lock, [&] { return !idle_.empty() || workerCount_ < maxWorkers_; });
    if (!idle_.empty()) {
        // Takes the worker given back last.
        auto worker = std::move(idle_.back());
        idle_.pop_back();
        return worker;
    }
    ++workerCount_;
    // Only an empty place: the process is started in runOn(), outside the lock, so a slow start
    // holds up no other caller.
    return std::make_unique<Worker>();
}

void DecodeWorkerPool::giveBack(std::unique_ptr<Worker> worker) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(worker));
    }
    // One worker came back, so one waiter is enough.
    idleChanged_.notify_one();
}

std::optional<ContainedDecodeError> DecodeWorkerPool::rememberedFailure(const QString& path) {
    const QFileInfo file(path);
    std::lock_guard lock(mutex_);
    for (auto it = remembered_.begin(); it != remembered_.end(); ++it) {
        if (it->path != path) continue;
        if (file.size() == it->size && file.lastModified().toMSecsSinceEpoch() == it->modified) return it->failure;
        remembered_.erase(it);  // changed since: worth another try
        return std::nullopt;
    }
    return std::nullopt;
}

void DecodeWorkerPool::remember(const QString& path, const ContainedDecodeError& failed) {
    const QFileInfo file(path);
    std::lock_guard lock(mutex_);
    // Keeps one entry for a path, which rememberedFailure() relies on when it stops at the first
    // match.
    std::erase_if(remembered_, [&](const Remembered& r) { return r.path == path; });
    remembered_.push_back({path, file.size(), file.lastModified().toMSecsSinceEpoch(), failed});
}

std::expected<void, ContainedDecodeError> DecodeWorkerPool::run(Exchange& exchange,
                                                               const CancellationToken& cancellation) {
    using Kind = ContainedDecodeError::Kind;
    if (cancellation.isCancelled()) return std::unexpected(failure(Kind::cancelled, QStringLiteral("Cancelled")));
    // Asked before a worker is taken, so a known bad file neither waits for one nor costs one.
    if (auto remembered = rememberedFailure(exchange.request.path)) return std::unexpected(*remembered);
    std::unique_ptr<Worker> worker = takeWorker();
    auto result = runOn(*worker, exchange, cancellation);
    // Given back even when its process is dead: the empty place is reused, and holding on to it
    // would shrink the pool for good.
    giveBack(std::move(worker));
    if (!result) {
        const Kind kind = result.error().kind;
        // Only failures that cost a worker are remembered. An ordinary decodeFailed is cheap to
        // repeat, and cancellation or a missing worker says nothing about the file.
        if (kind == Kind::memoryLimit || kind == Kind::timeLimit || kind == Kind::workerFailed) {
            qCWarning(workerLog()) << "Not decoded:" << exchange.request.path << "-" << result.error().detail.message;
            remember(exchange.request.path, result.error());
        }
        if (kind == Kind::workerUnavailable) {
            std::lock_guard lock(mutex_);
            // exchange() returns the old value, so only the first such failure is logged.
            if (!std::exchange(reportedUnavailable_, true))
                qCWarning(workerLog()) << "The decode worker could not be started:"
                                       << (workerPath_.isEmpty() ? QStringLiteral("quillmarrow-decoder not found")
                                                                 : workerPath_);
        }
    }
    return result;
}

std::expected<void, ContainedDecodeError> DecodeWorkerPool::runOn(Worker& worker, Exchange& exchange,
                                                                 const CancellationToken& cancellation) {
    using Kind = ContainedDecodeError::Kind;
    const QByteArray payload = encodeRequest(exchange.request);
    const QByteArray frame = frameLength(std::uint32_t(payload.size())) + payload;
    bool sent = false;
    // A worker that died while idle shows up as a failed write, and the second round sends the
    // same frame to a new process. Two rounds bound this, so a program that ends at once cannot
    // keep the loop going.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (!worker.isRunning() && !start(worker))
            return std::unexpected(failure(Kind::workerUnavailable, QStringLiteral("No decode worker")));
        sent = writeAll(worker.toWorker, frame.constData(), std::size_t(frame.size()));
        if (!sent) worker.reap();  // it ended while idle: a fresh one takes the request
    }
    if (!sent) return std::unexpected(failure(Kind::workerUnavailable, QStringLiteral("The decode worker ends at once")));
    {
        std::lock_guard lock(mutex_);
        ++statistics_.requestsSent;
    }

    // One deadline covers the whole reply, header and pixels together, so a worker that trickles
    // bytes cannot extend it. The default is 20 × 4 = 80 seconds from here.
    const Clock::time_point deadline = Clock::now() + limits_.wallDeadline();
    // Reads part of the reply. On failure the worker has been reaped or killed by the time this
    // returns, so callers just pass the error on.
    const auto received = [&](void* data, std::size_t size) -> std::expected<void, ContainedDecodeError> {
        switch (receive(worker.fromWorker, data, size, deadline, cancellation)) {
        case Wait::done: return {};
        case Wait::ended: return std::unexpected(deathOf(worker.reap()));
        case Wait::timedOut:
            worker.kill();
            return std::unexpected(failure(Kind::timeLimit, QStringLiteral("The decode worker passed its deadline")));
        case Wait::cancelled:
            worker.kill();
            return std::unexpected(failure(Kind::cancelled, QStringLiteral("Cancelled")));
        }
        return {};
    };
    // For a reply that cannot be right. The position in the stream is then unknown, so the worker
    // cannot serve another request and is killed.
    const auto nonsense = [&] {
        worker.kill();
        return std::unexpected(failure(Kind::workerFailed, QStringLiteral("The decode worker's reply is damaged")));
    };

    char length[4];
    if (auto got = received(length, 4); !got) return got;
    const std::uint32_t size = frameLengthOf(length);
    // Checked before the buffer is allocated, since four damaged bytes could ask for almost 4 GiB.
    if (size > kMaxFrameBytes) return nonsense();
    QByteArray header(qsizetype(size), Qt::Uninitialized);
    if (auto got = received(header.data(), size); !got) return got;
    auto reply = decodeReply(exchange.request.kind, header);
    if (!reply || !replyFits(exchange.request, *reply)) return nonsense();
    exchange.reply = std::move(*reply);
    // The worker is sound and stays for the next request. This returns without reading on, so no
    // pixels may follow a failed reply.
    if (!exchange.reply.ok) return std::unexpected(ContainedDecodeError{Kind::decodeFailed, exchange.reply.error});
    if (exchange.request.kind == RequestKind::thumbnail) {
        auto pixels = Bitmap::allocateForOverwrite(exchange.reply.width, exchange.reply.height);
        if (!pixels) return nonsense();
        // The pixels follow the header as plain bytes, outside the frame; their number comes from
        // the bitmap, so both sides must lay out rows alike.
        if (auto got = received(pixels->mutableBits(), std::size_t(pixels->byteCount())); !got) return got;
        exchange.pixels = std::move(*pixels);
    }
    return {};
}

std::expected<Bitmap, ContainedDecodeError> DecodeWorkerPool::thumbnail(const QString& path, int maxPixelSize,
                                                                       const CancellationToken& cancellation) {
    // The same lower bound of 1 as in replyFits(), so a size of 0 or less asks for one pixel.
    Exchange exchange{{RequestKind::thumbnail, path, std::max(1, maxPixelSize)}, {}, {}};
    if (auto done = run(exchange, cancellation); !done) return std::unexpected(done.error());
    return std::move(exchange.pixels);
}

std::expected<std::optional<ImageProperties>, ContainedDecodeError> DecodeWorkerPool::properties(
    const QString& path, const CancellationToken& cancellation) {
    Exchange exchange{{RequestKind::properties, path, 0}, {}, {}};
    // An empty optional is a success here: the worker answered that there are no properties.
    if (auto done = run(exchange, cancellation); !done) return std::unexpected(done.error());
    return std::move(exchange.reply.properties);
}

std::expected<void, ContainedDecodeError> DecodeWorkerPool::firstRead(const QString& path,
                                                                     const CancellationToken& cancellation) {
    Exchange exchange{{RequestKind::firstRead, path, 0}, {}, {}};
    return run(exchange, cancellation);
}

DecodeWorkerPool::Statistics DecodeWorkerPool::statistics() const {
    // Copies both counters under the lock, so they belong to the same moment.
    std::lock_guard lock(mutex_);
    return statistics_;
}

}  // namespace quill
