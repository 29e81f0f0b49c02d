// The library workspace: listing, sorting and applying a large folder, the
// gallery search, the synchronous relisting, name sort keys against plain
// comparisons, and the folder-tree scan with its merge.
#include "BenchNoEditor.h"
#include "BenchSupport.h"

#include "Library/FolderTreeScan.h"
#include "Library/ImageListing.h"
#include "Library/LocalizedStandardOrder.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using namespace quill;

using bench::NoEditors;

// A workspace over a settings store of its own.
struct Workspace {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    std::unique_ptr<ProfileStore> profiles;
    std::shared_ptr<MacWorkspaceModel> model;
    Workspace() {
        UserDefaults::setStandardForTesting(&defaults);
        profiles = std::make_unique<ProfileStore>(defaults);
        model = MacWorkspaceModel::create({std::make_shared<NoEditors>(), nullptr, profiles.get()});
    }
    ~Workspace() {
        model.reset();
        UserDefaults::setStandardForTesting(nullptr);
    }
};

// A folder of `count` empty photo files named like a camera's, in shuffled order,
// with a few text files among them; made once per size.
const QString& photoFolder(int count) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[count];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        for (int i = 0; i < count; ++i) {
            const QByteArray name =
                QFile::encodeName(dir->path()) +
                (i % 10 == 0 ? QByteArray("/notes %1.txt").replace("%1", QByteArray::number(i))
                             : "/IMG_" + QByteArray::number(QRandomGenerator::global()->bounded(100000)) + "_" +
                                   QByteArray::number(i) + ".JPG");
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    static QString path;
    path = dir->path();
    return path;
}

std::vector<ImageFileItem> shuffledItems(int count) {
    std::vector<ImageFileItem> items;
    for (int i = 0; i < count; ++i) {
        ImageFileItem item;
        item.name = QStringLiteral("Scan %1 beach.jpg").arg(QRandomGenerator::global()->bounded(100000));
        item.url = QStringLiteral("/photos/") + item.name;
        item.id = item.url;
        items.push_back(item);
    }
    return items;
}

// Listed, sorted by name and applied to the workspace, as a folder load does.
void BM_ListSortApply(benchmark::State& state) {
    const QString folder = photoFolder(int(state.range(0)));
    Workspace w;
    std::size_t listed = 0;
    for (auto _ : state) {
        auto items = listImageFiles(folder, FilmstripSortOrder::filename);
        w.model->setImageFiles(std::move(items));
        listed = w.model->imageFiles().size();
        state.PauseTiming();
        w.model->setImageFiles({});
        state.ResumeTiming();
    }
    state.counters["photos"] = double(listed);
}
BENCHMARK(BM_ListSortApply)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The synchronous relisting after a file operation: the whole main-thread stall.
void BM_ReloadImageFilesStall(benchmark::State& state) {
    const QString folder = photoFolder(int(state.range(0)));
    Workspace w;
    for (auto _ : state) {
        w.model->reloadImageFiles(folder);
        state.PauseTiming();
        w.model->setImageFiles({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReloadImageFilesStall)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Typing into the gallery's search field over 10,000 photos (names folded once).
void BM_Search10000(benchmark::State& state) {
    Workspace w;
    w.model->setImageFiles(shuffledItems(10000));
    w.model->setGallerySearchText(QStringLiteral("warm"));
    benchmark::DoNotOptimize(w.model->filteredImageFiles());
    int i = 0;
    for (auto _ : state) {
        w.model->setGallerySearchText(i++ % 2 ? QStringLiteral("Béach") : QStringLiteral("scan 12"));
        benchmark::DoNotOptimize(w.model->filteredImageFiles());
    }
}
BENCHMARK(BM_Search10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sorting 10,000 names: one sort key per item against a collator comparison per
// pair.
void BM_SortBySortKeys(benchmark::State& state) {
    const auto items = shuffledItems(10000);
    for (auto _ : state) benchmark::DoNotOptimize(sortImageFiles(items, FilmstripSortOrder::filename));
}
BENCHMARK(BM_SortBySortKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortByPlainCompares(benchmark::State& state) {
    const auto items = shuffledItems(10000);
    for (auto _ : state) {
        auto copy = items;
        std::stable_sort(copy.begin(), copy.end(), [](const ImageFileItem& a, const ImageFileItem& b) {
            return localizedStandardCompare(a.name, b.name) < 0;
        });
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SortByPlainCompares)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tree of 5,000 folders: 50 folders of 20 folders of 4 folders, and 1,000 at the top.
const QString& treeFolder() {
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        for (int a = 0; a < 50; ++a)
            for (int b = 0; b < 20; ++b)
                for (int c = 0; c < 4; ++c)
                    QDir().mkpath(dir.path() + QStringLiteral("/Year %1/Roll %2/Frame %3").arg(a).arg(b).arg(c));
        made = true;
    }
    static QString path;
    path = dir.path();
    return path;
}

int nodeCount(const std::vector<FolderNode>& nodes) {
    int n = 0;
    for (const FolderNode& node : nodes) n += 1 + nodeCount(node.children);
    return n;
}

void BM_TreeScan5000(benchmark::State& state) {
    const QString root = treeFolder();
    std::vector<FolderNode> nodes;
    for (auto _ : state) {
        nodes = listSubfolders(root);
        benchmark::DoNotOptimize(nodes.size());
    }
    state.counters["folders"] = nodeCount(nodes);
}
BENCHMARK(BM_TreeScan5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main-thread share of a root scan's merge: ten expanded folders carried into
// the new nodes, the root compared field by field and replaced.
void BM_TreeMerge5000(benchmark::State& state) {
    const QString rootPath = treeFolder();
    const std::vector<FolderNode> scanned = listSubfolders(rootPath);
    Workspace w;
    LibraryRoot root;
    root.id = QUuid::createUuid();
    root.url = rootPath;
    root.children = scanned;
    w.model->setLibraryRoots({root});
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<FolderNode> nodes = scanned;
        if (flip++ % 2) nodes.pop_back();  // a real change each time
        state.ResumeTiming();
        for (int i = 0; i < 10; ++i)
            insertFolderPath({QStringLiteral("Year %1").arg(i * 5), QStringLiteral("Roll 3"), QStringLiteral("Frame 1"),
                              QStringLiteral("deeper")},
                             nodes, rootPath);
        LibraryRoot next = w.model->libraryRoots()[0];
        next.children = std::move(nodes);
        w.model->updateRoot(0, std::move(next));
    }
}
BENCHMARK(BM_TreeMerge5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
