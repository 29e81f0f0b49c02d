#include "App/MacAppScene.h"
#include "App/SidecarFlush.h"
#include "Library/MacWorkspaceModel.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

bool flushed(std::shared_ptr<MacWorkspaceModel> workspace) {
    std::optional<bool> result;
    auto run = [](std::shared_ptr<MacWorkspaceModel> w, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await flushSidecarOnQuit(std::move(w));
    };
    auto running = run(std::move(workspace), result);
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    return result.value_or(false);
}

// Quitting writes the open photo's edits through the editor's own save, and a
// failed write is reported so the window stays open.
TEST(SidecarFlush, WritesTheOpenPhotosSidecarAndReportsAFailure) {
    IsolatedEnvironment environment;
    TempDir folder;
    const QString photo = folder.file(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeFile(photo, "a photo"));  // a photo whose file is gone gets no sidecar
    auto workspace = MacAppScene::makeWorkspace();
    const auto editor = workspace->editor().viewModel();
    ASSERT_NE(editor, nullptr);
    QImage image(8, 8, QImage::Format_RGBA8888);
    image.fill(Qt::gray);
    editor->setOriginalImage(image);
    editor->setSourceImageURL(photo);
    editor->markDocumentReady();
    EditAdjustments a;
    a.exposure = 0.25;
    editor->setAdjustments(a);
    workspace->setSelectedImageURL(photo);

    EXPECT_TRUE(flushed(workspace));
    EXPECT_TRUE(QFile::exists(EditSidecarDocument::candidateURLs(photo)[0]));
    EXPECT_FALSE(editor->hasUnsavedChanges());

    a.exposure = std::numeric_limits<double>::quiet_NaN();  // cannot be written
    editor->setAdjustments(a);
    EXPECT_FALSE(flushed(workspace));
    EXPECT_TRUE(editor->hasUnsavedChanges());
}

}  // namespace
