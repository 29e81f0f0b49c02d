// Optional-model installer: the SHA-256 check of a downloaded archive, read from a
// 500 MB file in the page cache in 1 MiB chunks.
#include "BenchSupport.h"

#include "Platform/Download/FileDigest.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr qint64 kFileBytes = 500'000'000;

const QString& archivePath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("model.zip"));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly)) return QString();
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 131) ^ (i >> 7));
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

}  // namespace
