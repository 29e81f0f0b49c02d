// A model installed from the preferences window, through the application's own
// wiring: the installer really runs (from a loopback server), and what it tells
// afterwards is seen where it lands.
#include "App/Scenes.h"
#include "Editor/EditorViewModel.h"
#include "Platform/Download/StreamedDownload.h"
#include "Platform/MacCommandMenuState.h"
#include "Restoration/Colorize.h"
#include "Restoration/DeblurService.h"
#include "ShellFixture.h"
#include "Support/DownloadFixtures.h"
#include "Views/Preferences/OptionalMLModelsView.h"

#include <QFile>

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
    // The entry as the catalogue would give it, served from the loopback server:
    // each resource's package is one of the generated test models (by default a
    // file that is no model at all).
    OptionalMLModelCatalog::Entry serve(const QString& id, const QStringList& resources,
                                        const QStringList& testModels = {}) {
        std::vector<ZipItem> items;
        for (qsizetype i = 0; i < resources.size(); ++i) {
            QByteArray bytes = "model";
            if (i < testModels.size()) {
                QFile model(QStringLiteral(QUILL_TEST_MODELS "/") + testModels[i] + QStringLiteral(".onnx"));
                EXPECT_TRUE(model.open(QIODevice::ReadOnly)) << testModels[i].toStdString();
                bytes = model.readAll();
            }
            items.push_back({(resources[i] + QStringLiteral(".onnx")).toUtf8(), bytes});
        }
        HttpReply reply;
        reply.body = quill::test::makeZip(items);
        const QString path = QStringLiteral("/downloads/") + id + QStringLiteral(".zip");
        server.set(path, reply);
        OptionalMLModelCatalog::Entry entry;
        entry.id = id;
        entry.approximateByteCount = reply.body.size();
        entry.archiveURL = server.url(path);
        entry.resourceNames = resources;
        entry.archiveSHA256 = quill::test::sha256Hex(reply.body);
        return entry;
    }
    // Installs through the preferences window's own controller (its real installer).
    void install(const OptionalMLModelCatalog::Entry& entry) {
        QWidget* preferences = manager->openWindow(QString::fromLatin1(Scenes::kPreferences));
        ASSERT_TRUE(preferences);
        auto* models = preferences->findChild<OptionalMLModelsView*>();
        ASSERT_TRUE(models);
        OptionalMLModelsController& controller = models->controller();
        controller.startDownload(entry);
        ASSERT_TRUE(waitUntil([&] { return !controller.isInstalling(); }, 30s));
        EXPECT_FALSE(controller.errorMessage()) << controller.errorMessage()->toStdString();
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

    install(serve(QStringLiteral("gfpgan12"), {QStringLiteral("GFPGANv1.2")}));

    EXPECT_EQ(activeEditor.faceModelCatalogGeneration(), activeBefore + 1);
    EXPECT_EQ(otherEditor.faceModelCatalogGeneration(), otherBefore) << "only the active window's editor is told";
    EXPECT_GT(MacCommandMenuState::shared().generation(), menusBefore);
}

// A model installed while one is loaded: the next colourisation and the next
// deblur load the new packages instead of keeping the models loaded before.
TEST_F(ModelInstallWiringTest, AnInstallDropsTheLoadedColourisationAndDeblurModels) {
    openMain();
    install(serve(QStringLiteral("colorize"), {QStringLiteral("DDColor")}, {QStringLiteral("ColorizeConstant")}));
    const std::shared_ptr<const CoreMLColorizeResolver> colourise = CoreMLColorizeResolver::shared();
    ASSERT_TRUE(colourise);
    ASSERT_EQ(CoreMLColorizeResolver::shared(), colourise) << "the model is cached between runs";

    const QStringList deblurPackages{QStringLiteral("Deblur_GoPro"), QStringLiteral("Deblur_REDS")};
    const QStringList deblurModels{QStringLiteral("DeblurFlexible16"), QStringLiteral("DeblurFlexible16")};
    install(serve(QStringLiteral("deblur"), deblurPackages, deblurModels));
    EXPECT_NE(CoreMLColorizeResolver::shared(), colourise) << "any install drops the colourisation model";
    const auto deblur = DeblurService::loadModel(DeblurModelID::gopro);
    ASSERT_TRUE(deblur.has_value());
    ASSERT_EQ(DeblurService::loadModel(DeblurModelID::gopro).value(), *deblur);

    install(serve(QStringLiteral("deblur"), deblurPackages, deblurModels));
    EXPECT_NE(DeblurService::loadModel(DeblurModelID::gopro).value(), *deblur);
    CoreMLColorizeResolver::releaseCachedModel();
    DeblurService::releaseCachedModels();
}
