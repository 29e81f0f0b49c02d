// A model installed from the preferences window, through the application's own
// wiring: the installer really runs (from a loopback server), and what it tells
// afterwards is seen where it lands.
#include "App/Scenes.h"
#include "Editor/EditorViewModel.h"
#include "Platform/Download/StreamedDownload.h"
#include "Platform/MacCommandMenuState.h"
#include "ShellFixture.h"
#include "Support/DownloadFixtures.h"
#include "Views/Preferences/OptionalMLModelsView.h"

#include <chrono>

using namespace quill;
using namespace quill::test;
using namespace std::chrono_literals;

namespace {

class ModelInstallWiringTest : public ShellTest {
protected:
    void SetUp() override { StreamedDownload::setAllowLoopbackHttpForTesting(true); }
    void TearDown() override {
        StreamedDownload::setAllowLoopbackHttpForTesting(false);
        ShellTest::TearDown();
    }
    // The entry as the catalogue would give it, served from the loopback server.
    OptionalMLModelCatalog::Entry serve(const QString& id, const QString& resource) {
        HttpReply reply;
        reply.body = quill::test::makeZip({{(resource + QStringLiteral(".onnx")).toUtf8(), "model"}});
        const QString path = QStringLiteral("/downloads/") + id + QStringLiteral(".zip");
        server.set(path, reply);
        OptionalMLModelCatalog::Entry entry;
        entry.id = id;
        entry.approximateByteCount = reply.body.size();
        entry.archiveURL = server.url(path);
        entry.resourceNames = {resource};
        entry.archiveSHA256 = quill::test::sha256Hex(reply.body);
        return entry;
    }
    LoopbackServer server;
};

}  // namespace

TEST_F(ModelInstallWiringTest, AnInstallReachesTheActiveWindowsEditorAndTheMenus) {
    MacAppScene* other = openMain();
    MacAppScene* active = openMain();
    EditorViewModel& activeEditor = *active->workspace()->editor().viewModel();
    EditorViewModel& otherEditor = *other->workspace()->editor().viewModel();
    const int activeBefore = activeEditor.faceModelCatalogGeneration();
    const int otherBefore = otherEditor.faceModelCatalogGeneration();
    const qint64 menusBefore = MacCommandMenuState::shared().generation();

    QWidget* preferences = manager->openWindow(QString::fromLatin1(Scenes::kPreferences));
    ASSERT_TRUE(preferences);
    auto* models = preferences->findChild<OptionalMLModelsView*>();
    ASSERT_TRUE(models);
    OptionalMLModelsController& controller = models->controller();
    controller.startDownload(serve(QStringLiteral("gfpgan12"), QStringLiteral("GFPGANv1.2")));
    ASSERT_TRUE(waitUntil([&] { return !controller.isInstalling(); }, 30s));
    EXPECT_FALSE(controller.errorMessage()) << controller.errorMessage()->toStdString();

    EXPECT_EQ(activeEditor.faceModelCatalogGeneration(), activeBefore + 1);
    EXPECT_EQ(otherEditor.faceModelCatalogGeneration(), otherBefore) << "only the active window's editor is told";
    EXPECT_GT(MacCommandMenuState::shared().generation(), menusBefore);
}
