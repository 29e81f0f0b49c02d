// The workspace's file operations while the window keeps running its event loop:
//   BM_Move1000PhotosWithCompanions — 1,000 photos (8 KiB), each with a sidecar in
//     the hidden folder and a legacy mask, moved to another folder of the same disk
//     by copyOrMoveFiles; the listing of the source folder is reloaded at the end.
//   BM_Copy2GiBAcrossFileSystems — one 2 GiB photo copied from the disk (the temporary
//     folder) to a tmpfs (/dev/shm); skipped when they are one file system.
//   BM_ListingBesideForeignRecords/N — the synchronous relisting (reloadImageFiles,
//     which first repairs the folder's cut-short operations) of a folder of 200
//     photos while N records of cut-short transfers between 150 other folders are
//     kept (0 or 5,000).
//   BM_FirstListingBesideRecords/0|1 — the first relisting of a process (reloadImageFiles,
//     whose prune of the records is then due) of a folder of 200 photos beside 10,000
//     records of cut-short transfers between 150 other folders that exist: /1 with the
//     prune on the main thread before it, as the listing ran it before, /0 with the
//     prune handed to the file queue (the time is the main thread's alone).
// Counters: max_gap_ms — the longest gap a 1 ms main-thread timer saw (a frame is
// 16 ms); MiB_per_s for the copy. Settings, caches and the Trash stay in a temporary
// folder.
#include "BenchEventLoop.h"
#include "BenchNoEditor.h"
#include "BenchSupport.h"

#include "Library/CompanionFiles.h"
#include "Library/FileOperationJournal.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <chrono>

#include <sys/stat.h>

namespace {

using namespace quill;
using bench::runTimingGaps;

using bench::NoEditors;

// Settings and caches in a temporary folder for the program's run.
struct Sandbox {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/quillmarrow-bench-XXXXXX")};
    UserDefaults defaults{root.filePath(QStringLiteral("settings.json"))};
    Sandbox() {
        AppPaths::setTestRoot(root.path());
        UserDefaults::setStandardForTesting(&defaults);
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    }
    ~Sandbox() { UserDefaults::setStandardForTesting(nullptr); }
};

void writeBytes(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    const QByteArray block(qsizetype(std::min<qint64>(bytes, 8 << 20)), 'q');
    for (qint64 left = bytes; left > 0; left -= block.size())
        f.write(block.constData(), std::min<qint64>(left, block.size()));
}

void BM_Move1000PhotosWithCompanions(benchmark::State& state) {
    Sandbox sandbox;
    constexpr int kPhotos = 1000;
    double maxGap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillmarrow-bench-XXXXXX"));
        const QString source = dir.filePath(QStringLiteral("source")), target = dir.filePath(QStringLiteral("target"));
        QDir().mkpath(target);
        std::vector<QString> files;
        for (int i = 0; i < kPhotos; ++i) {
            files.push_back(source + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
            writeBytes(files.back(), 8192);
            const auto companions = companionLocations(files.back());
            writeBytes(companions[0].path, 600);
            writeBytes(companions[3].path, 300);
        }
        WorkspaceEnvironment environment;
        environment.editors = std::make_shared<NoEditors>();
        const auto model = MacWorkspaceModel::create(std::move(environment));
        model->setSelectedFolderURL(source);
        model->reloadImageFiles(source);
        state.ResumeTiming();
        maxGap = std::max(maxGap, runTimingGaps(model->copyOrMoveFiles(files, target, true)));
        if (!model->imageFiles().empty() || model->statusText()) state.SkipWithError("the move did not complete");
    }
    state.counters["max_gap_ms"] = maxGap;
}
BENCHMARK(BM_Move1000PhotosWithCompanions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_Copy2GiBAcrossFileSystems(benchmark::State& state) {
    Sandbox sandbox;
    constexpr qint64 kBytes = qint64(2) << 30;
    QTemporaryDir disk(QDir::tempPath() + QStringLiteral("/quillmarrow-bench-XXXXXX"));
    QTemporaryDir memory(QStringLiteral("/dev/shm/quillmarrow-bench-XXXXXX"));
    struct stat a {};
    struct stat b {};
    if (!memory.isValid() || ::stat(QFile::encodeName(disk.path()).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(memory.path()).constData(), &b) != 0 || a.st_dev == b.st_dev) {
        state.SkipWithError("no second file system");
        return;
    }
    const QString photo = disk.filePath(QStringLiteral("large.tif"));
    writeBytes(photo, kBytes);
    WorkspaceEnvironment environment;
    environment.editors = std::make_shared<NoEditors>();
    const auto model = MacWorkspaceModel::create(std::move(environment));
    double maxGap = 0;
    for (auto _ : state) {
        maxGap = std::max(maxGap, runTimingGaps(model->copyOrMoveFiles({photo}, memory.path(), false)));
        state.PauseTiming();
        if (QFileInfo(memory.filePath(QStringLiteral("large.tif"))).size() != kBytes)
            state.SkipWithError("the copy did not complete");
        QFile::remove(memory.filePath(QStringLiteral("large.tif")));
        state.ResumeTiming();
    }
    state.counters["max_gap_ms"] = maxGap;
    state.counters["MiB_per_s"] =
        benchmark::Counter(double(kBytes) / (1 << 20) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Copy2GiBAcrossFileSystems)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// `count` records of cut-short transfers between 150 folders below `dir`.
bool writeForeignRecords(const QTemporaryDir& dir, int count) {
    for (int i = 0; i < count; ++i) {
        const QJsonObject record{{QStringLiteral("operation"), QStringLiteral("transfer")},
                                 {QStringLiteral("from"), dir.filePath(QStringLiteral("f%1/a%2.jpg").arg(i % 100).arg(i))},
                                 {QStringLiteral("to"), dir.filePath(QStringLiteral("g%1/a%2.jpg").arg(i % 50).arg(i))},
                                 {QStringLiteral("copy"), false},
                                 {QStringLiteral("companions"), QJsonArray{0, 3}},
                                 {QStringLiteral("size"), 8192},
                                 {QStringLiteral("mtime"), 1'700'000'000},
                                 {QStringLiteral("mtimeNsec"), 0},
                                 {QStringLiteral("digest"), QString(64, QLatin1Char('0'))}};
        auto written = JournalRecord::write(record);
        if (!written) return false;
        written->abandon();
    }
    return true;
}

void BM_ListingBesideForeignRecords(benchmark::State& state) {
    Sandbox sandbox;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillmarrow-bench-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("listed"));
    for (int i = 0; i < 200; ++i) writeBytes(folder + QStringLiteral("/IMG_%1.jpg").arg(i), 8192);
    if (!writeForeignRecords(dir, int(state.range(0)))) {
        state.SkipWithError("cannot write the records");
        return;
    }
    WorkspaceEnvironment environment;
    environment.editors = std::make_shared<NoEditors>();
    const auto model = MacWorkspaceModel::create(std::move(environment));
    for (auto _ : state) {
        model->reloadImageFiles(folder);
        if (model->imageFiles().size() != 200) state.SkipWithError("the listing is incomplete");
    }
}
BENCHMARK(BM_ListingBesideForeignRecords)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The folders and the 10,000 records, written once for every run of the program.
struct RecordsBeside {
    Sandbox sandbox;
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/quillmarrow-bench-XXXXXX")};
    QString folder = dir.filePath(QStringLiteral("listed"));
    bool written = false;
    RecordsBeside() {
        for (int i = 0; i < 200; ++i) writeBytes(folder + QStringLiteral("/IMG_%1.jpg").arg(i), 8192);
        for (int i = 0; i < 100; ++i) QDir().mkpath(dir.filePath(QStringLiteral("f%1").arg(i)));
        for (int i = 0; i < 50; ++i) QDir().mkpath(dir.filePath(QStringLiteral("g%1").arg(i)));
        written = writeForeignRecords(dir, 10'000);
    }
};

void BM_FirstListingBesideRecords(benchmark::State& state) {
    static RecordsBeside records;
    AppPaths::setTestRoot(records.sandbox.root.path());
    UserDefaults::setStandardForTesting(&records.sandbox.defaults);
    if (!records.written) {
        state.SkipWithError("cannot write the records");
        return;
    }
    WorkspaceEnvironment environment;
    environment.editors = std::make_shared<NoEditors>();
    const auto model = MacWorkspaceModel::create(std::move(environment));
    const bool onMainThread = state.range(0) != 0;
    for (auto _ : state) {
        makeInterruptedRecordsPruneDueForTesting();
        if (onMainThread && interruptedRecordsPruneIsDue()) pruneInterruptedRecords();
        model->reloadImageFiles(records.folder);
        if (model->imageFiles().size() != 200) state.SkipWithError("the listing is incomplete");
    }
}
// One listing per run: each is a process's first (the model's end waits for its prune).
BENCHMARK(BM_FirstListingBesideRecords)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
