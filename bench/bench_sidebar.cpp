// The folder sidebar over a library of 2,000 folders (one root, 40 folders of 49
// sub-folders each), half of them expanded.
//   BM_SidebarRebuild: a tree change (one folder added) resets the model and the
//     view is expanded again from the workspace's set in one pass.
//   BM_SidebarUnchangedUpdate: a rescan that finds the same tree: compared, no
//     reset (resets counts the resets seen, expected 0).
#include "BenchSupport.h"

#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Views/MainWindow/LibraryTreeModel.h"
#include "Views/MainWindow/MacFolderSidebar.h"

#include <QCoreApplication>
#include <QTreeView>

#include <benchmark/benchmark.h>

namespace {

using namespace quill;

struct Library {
    std::shared_ptr<MacWorkspaceModel> model;
    LibraryRoot root;

    Library() {
        WorkspaceEnvironment environment;
        environment.editors = std::make_shared<EditorViewModelSessionFactory>();
        model = MacWorkspaceModel::create(std::move(environment));
        root.id = QUuid::createUuid();
        root.url = QStringLiteral("/bench/Library");
        root.displayName = QStringLiteral("Library");
        QSet<QString> expanded{root.url};
        for (int i = 0; i < 40; ++i) {
            FolderNode folder{root.url + QStringLiteral("/Year %1").arg(i), QStringLiteral("Year %1").arg(i), {}};
            for (int j = 0; j < 49; ++j) {
                const QString name = QStringLiteral("Event %1").arg(j);
                folder.children.push_back({folder.url + QLatin1Char('/') + name, name, {}});
            }
            if (i % 2 == 0) expanded.insert(folder.url);
            root.children.push_back(std::move(folder));
        }
        model->setLibraryRoots({root});
        model->setExpandedFolderURLs(expanded);
    }
};

void BM_SidebarRebuild(benchmark::State& state) {
    Library library;
    MacFolderSidebar sidebar(library.model);
    sidebar.resize(260, 800);
    sidebar.show();
    QCoreApplication::processEvents();
    int flip = 0;
    for (auto _ : state) {
        LibraryRoot changed = library.root;
        changed.children.push_back({library.root.url + QStringLiteral("/New %1").arg(flip++), QStringLiteral("New"), {}});
        library.model->updateRoot(0, std::move(changed));
        QCoreApplication::processEvents();  // the view lays itself out
    }
    state.counters["expanded"] = double(library.model->expandedFolderURLs().size());
    state.counters["rows"] = double(sidebar.model()->allIndexes().size());
}
BENCHMARK(BM_SidebarRebuild)->Unit(benchmark::kMillisecond);

void BM_SidebarUnchangedUpdate(benchmark::State& state) {
    Library library;
    MacFolderSidebar sidebar(library.model);
    sidebar.resize(260, 800);
    sidebar.show();
    QCoreApplication::processEvents();
    int resets = 0;
    QObject::connect(sidebar.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    bool accessing = false;
    for (auto _ : state) {
        LibraryRoot same = library.root;
        same.isAccessing = (accessing = !accessing);  // a field change that alters no row
        library.model->updateRoot(0, std::move(same));
    }
    state.counters["resets"] = resets;
}
BENCHMARK(BM_SidebarUnchangedUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
