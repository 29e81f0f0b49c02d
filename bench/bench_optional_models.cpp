// Optional-model installer: the SHA-256 check of a downloaded archive, read from a
// 500 MB file in the page cache in 1 MiB chunks; and the resident memory of a
// streamed 500 MB download from a local HTTP server (a separate process, so its
// buffers are not counted), which must stay far below the size of the body.
#include "BenchSupport.h"

#include "Platform/Download/FileDigest.h"
#include "Platform/Download/StreamedDownload.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <fstream>
#include <string>

namespace {

constexpr qint64 kFileBytes = 500'000'000;

// The file is built by the static initialiser on the first call, and every later call returns the
// same path. This matters because the benchmark library may run a function several times while it
// settles the iteration count. An empty path means the file could not be opened for writing, and
// that result is kept too.
const QString& archivePath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("model.zip"));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly)) return QString();
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        // The product alone repeats every 256 bytes; the shifted index changes every 128, so
        // neighbouring blocks differ: byte 0 is 0, byte 256 is 2.
        for (qsizetype i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 131) ^ (i >> 7));
        // The size is no multiple of the chunk: 476 full chunks are followed by one of 877,824
        // bytes, which the minimum cuts to fit.
        for (qint64 written = 0; written < kFileBytes; written += chunk.size())
            f.write(chunk.constData(), std::min<qint64>(chunk.size(), kFileBytes - written));
        return p;
    }();
    return path;
}

void BM_Sha256OfArchive(benchmark::State& state) {
    const QString& path = archivePath();
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    for (auto _ : state) {
        auto digest = quill::sha256HexOfFile(path);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_Sha256OfArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A "VmRSS"/"VmHWM" figure of /proc/self/status, in bytes.
qint64 statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the whole field name match. The number after it is in kB and stoll stops at
    // the unit, so "VmRSS: 1234 kB" gives 1,263,616; a field that is not found gives -1.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
    return -1;
}

// Makes the kernel measure the peak resident size afresh from now on.
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear);
}

void BM_StreamedDownloadResidentMemory(benchmark::State& state) {
    QTemporaryDir served;
    {
        // Resizing sets the length without writing any data, which is enough here because only the
        // byte count of the download is checked.
        QFile body(served.filePath(QStringLiteral("model.zip")));
        if (!body.open(QIODevice::WriteOnly) || !body.resize(kFileBytes)) {
            state.SkipWithError("cannot make the served file");
            return;
        }
    }
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe must be destroyed at the end of this
        // block, or the server could not bind the same port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("http.server"),
                                                      QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                                      QString::number(port), QStringLiteral("--directory"), served.path()});
    bool listening = false;
    // A refused connection fails at once, so the pauses alone give the server about five seconds
    // to start.
    for (int i = 0; i < 100 && !listening; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        listening = socket.waitForConnected(100);
        if (!listening) QThread::msleep(50);
    }
    if (!listening) {
        state.SkipWithError("the local HTTP server did not start");
        return;
    }
    quill::StreamedDownload::setAllowLoopbackHttpForTesting(true);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/model.zip").arg(port));
    QTemporaryDir target;
    qint64 worstGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString destination = target.filePath(QStringLiteral("download.zip"));
        QFile::remove(destination);
        // Read before the reset, this is the level the peak is compared with: 40 MB here and a
        // peak of 52 MB count as 12 MB of growth.
        const qint64 before = statusBytes("VmRSS");
        resetPeakResident();
        state.ResumeTiming();
        quill::StreamedDownload::Options options;
        options.maxBytes = 2 * kFileBytes;
        const auto outcome = quill::StreamedDownload::toFile(url, destination, options);
        state.PauseTiming();
        if (!outcome || outcome->bytes != kFileBytes) {
            // Leaving by break rather than return still reaches the code below that withdraws the
            // loopback permission and stops the server.
            state.SkipWithError("the download failed");
            break;
        }
        worstGrowth = std::max(worstGrowth, statusBytes("VmHWM") - before);
        QFile::remove(destination);
        state.ResumeTiming();
    }
    quill::StreamedDownload::setAllowLoopbackHttpForTesting(false);
    server.kill();
    server.waitForFinished();
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    state.counters["peak_rss_growth_MB"] = double(worstGrowth) / 1e6;
}
// Each repetition calls the function anew, with its own server, port and worst growth.
BENCHMARK(BM_StreamedDownloadResidentMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
