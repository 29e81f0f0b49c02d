#pragma once
#include "Platform/Cancellation.h"
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Bitmap.h"
#include "Render/DecodeWorkerLimits.h"
#include "Render/DecodeWorkerProtocol.h"

#include <QString>

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The application's side of the decode worker: a few quillmarrow-decoder processes
// (DecodeWorkerLimits.h) that decode files a person did not open on purpose, so that
// a file no admission check foresaw costs at most a worker's limits and never the
// application.
//
// Workers are started on first use (posix_spawn, two pipes, nothing else inherited;
// the environment the application started with), each serves one request at a time
// and is kept for the next. A worker that dies on a request (a limit, a crash, the
// deadline) is reaped and the next request starts a new one. The file it died on is
// remembered by path, size and modification time for the life of the pool and
// answered with the same failure without being decoded again; a file changed since is
// tried afresh. A worker that cannot be started fails the request (workerUnavailable,
// logged once): decoding in the application instead would give up the very
// protection this is for.
//
// THREADS. Every function may be called from any thread; a request blocks its caller
// until the reply, and waits for a free worker when all are busy. Cancelling the
// token ends a request in flight by ending its worker (the next request starts a new
// one); a request cancelled before it is sent reaches no worker.
namespace quill {

struct ContainedDecodeError {
    enum class Kind {
        decodeFailed,       // the worker answered: `detail` says why the file is not a readable image
        memoryLimit,        // the decode needed more memory than a worker may use
        timeLimit,          // the decode used more processor time than a request may, or passed the deadline
        workerFailed,       // the worker crashed on the file or answered what cannot be a reply
        workerUnavailable,  // no worker could be started
        cancelled,          // the token was cancelled
    };
    Kind kind;
    ImageIOError detail;  // decodeFailed: the decoder's error; otherwise a message for the log
};

class DecodeWorkerPool {
public:
    // The pool the application shares, with workers found by decodeWorkerPath().
    static DecodeWorkerPool& shared();

    // The installed worker beside the program (or in ../libexec/quillmarrow), else the
    // build tree's; empty when none exists.
    static QString decodeWorkerPath();

    explicit DecodeWorkerPool(QString workerPath, decodeworker::Limits limits = {}, int maxWorkers = 3);
    ~DecodeWorkerPool();  // closes every worker's input and waits for it to end
    DecodeWorkerPool(const DecodeWorkerPool&) = delete;
    DecodeWorkerPool& operator=(const DecodeWorkerPool&) = delete;

    // loadThumbnail's decode (no disk cache): upright, long side at most maxPixelSize.
    std::expected<Bitmap, ContainedDecodeError> thumbnail(const QString& path, int maxPixelSize,
                                                          const CancellationToken& cancellation = {});
    // readImageProperties: none for a file without readable properties.
    std::expected<std::optional<ImageProperties>, ContainedDecodeError> properties(
        const QString& path, const CancellationToken& cancellation = {});
    // What an editor's open reads first (openPreviewPayload); the pixels stay in the worker.
    std::expected<void, ContainedDecodeError> firstRead(const QString& path,
                                                        const CancellationToken& cancellation = {});

    struct Statistics {
        int workersStarted = 0;
        int requestsSent = 0;
    };
    Statistics statistics() const;

private:
    struct Worker;
    struct Remembered;
    struct Exchange;

    std::expected<void, ContainedDecodeError> run(Exchange& exchange, const CancellationToken& cancellation);
    std::expected<void, ContainedDecodeError> runOn(Worker& worker, Exchange& exchange,
                                                    const CancellationToken& cancellation);
    std::optional<ContainedDecodeError> rememberedFailure(const QString& path);
    void remember(const QString& path, const ContainedDecodeError& failure);
    std::unique_ptr<Worker> takeWorker();
    void giveBack(std::unique_ptr<Worker> worker);
    bool start(Worker& worker);

    const QString workerPath_;
    const decodeworker::Limits limits_;
    const int maxWorkers_;
    mutable std::mutex mutex_;
    std::condition_variable idleChanged_;
    std::vector<std::unique_ptr<Worker>> idle_;
    int workerCount_ = 0;
    std::vector<Remembered> remembered_;
    Statistics statistics_;
    bool reportedUnavailable_ = false;
};

}  // namespace quill
