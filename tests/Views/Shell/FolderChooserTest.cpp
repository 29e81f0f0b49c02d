#include "Views/Shell/FolderChooser.h"

#include "Support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// HOME (and the XDG configuration below it) pointed into `home` for one test.
struct HomeAt {
    explicit HomeAt(const QString& home)
        : home_("HOME", QFile::encodeName(home).constData()),
          config_("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")).constData()) {}

private:
    test::ScopedEnvironmentVariable home_, config_;
};

QString startFolderOfADialogWithoutOne() {
    auto choosing = chooseFolderWindowModal(nullptr, QStringLiteral("Choose"));
    QFileDialog* dialog = nullptr;
    EXPECT_TRUE(test::waitUntil([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }));
    if (!dialog) return {};
    const QString folder = QDir(dialog->directory()).canonicalPath();
    dialog->reject();
    return folder;
}

}  // namespace

// A folder dialog with no folder of its own starts in the Pictures folder, or in
// the home folder where there is none; never in the program's working folder.
TEST(FolderChooser, StartsInPicturesOrHomeNotTheWorkingFolder) {
    test::TempDir home;
    test::TempDir elsewhere;
    const QString workingFolder = QDir::currentPath();
    const auto restore = qScopeGuard([&] { QDir::setCurrent(workingFolder); });
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    HomeAt at(home.path());

    EXPECT_EQ(startFolderOfADialogWithoutOne(), QDir(home.path()).canonicalPath());
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
    EXPECT_EQ(startFolderOfADialogWithoutOne(), QDir(home.file(QStringLiteral("Pictures"))).canonicalPath());
}
