#include "Views/MainWindow/WorkspaceDialogs.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <memory>

using namespace quill;

namespace {

QFileDialog* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Runs chooseFolder and answers the dialog with `answer` (accept with a folder,
// or cancel when none); returns what the panel gave.
std::optional<std::optional<QString>> choose(WorkspaceDialogs& dialogs, const std::optional<QString>& answer) {
    auto result = std::make_shared<std::optional<std::optional<QString>>>();
    [](WorkspaceDialogs& d, std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<> {
        auto choosing = d.chooseFolder(QStringLiteral("Choose a folder"));
        *out = co_await choosing;
    }(dialogs, result);
    if (!test::waitUntil([] { return shownDialog() != nullptr; })) return std::nullopt;
    QFileDialog* dialog = shownDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a folder"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    if (answer) {
        dialog->setDirectory(*answer);
        dialog->selectFile(*answer);
        static_cast<QDialog*>(dialog)->accept();
    } else {
        static_cast<QDialog*>(dialog)->reject();
    }
    test::waitUntil([&] { return result->has_value(); });
    return *result;
}

}  // namespace

TEST(WorkspaceDialogs, TheFolderPanelAnswersWithTheChosenFolderOrNone) {
    test::TempDir dir;
    QWidget window;
    window.show();
    WorkspaceDialogs dialogs(&window);
    const auto chosen = choose(dialogs, dir.path());
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(*chosen);
    EXPECT_EQ(QDir(**chosen).canonicalPath(), QDir(dir.path()).canonicalPath());

    const auto cancelled = choose(dialogs, std::nullopt);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
}

// The export panel suggests the name in the format of its extension; a name
// typed without one takes the chosen filter's, and the filter gives the format.
TEST(WorkspaceDialogs, TheExportPanelGivesTheChosenFormatAndCompletesTheName) {
    test::TempDir dir;
    QWidget window;
    window.show();
    WorkspaceDialogs dialogs(&window);
    auto result = std::make_shared<std::optional<std::optional<MacExportSavePanelResult>>>();
    [](WorkspaceDialogs& d, QString folder,
       std::shared_ptr<std::optional<std::optional<MacExportSavePanelResult>>> out) -> QCoro::Task<> {
        auto asking = d.presentExportSavePanel(QStringLiteral("scan.heic"), Bitmap(), std::nullopt, false, folder);
        *out = co_await asking;
    }(dialogs, dir.path(), result);
    ASSERT_TRUE(test::waitUntil([] { return shownDialog() != nullptr; }));
    QFileDialog* dialog = shownDialog();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("HEIC (*.heic *.heif)"));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("heic"));
    dialog->selectNameFilter(QStringLiteral("PNG (*.png)"));
    Q_EMIT dialog->filterSelected(QStringLiteral("PNG (*.png)"));
    dialog->selectFile(dir.file(QStringLiteral("chosen")));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(**result);
    EXPECT_EQ(QFileInfo((**result)->url).fileName(), QStringLiteral("chosen.png"));
    EXPECT_EQ((**result)->format, ExportSaveFormat::png);
    EXPECT_DOUBLE_EQ((**result)->quality, 0.92);
}
