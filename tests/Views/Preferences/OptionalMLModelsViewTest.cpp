/*
 * Drives the optional-model section with real clicks against a fake installer and checks the
 * labels, buttons and hooks that follow. Widgets are found by object name, a kind and a model id
 * joined by a colon, so renaming one in the view breaks the lookups here. The fake holds an
 * install open until its release flag is true: tests wait for progress, look at the mid-install
 * state, then release it and wait until the controller is idle. Tests without downloads replace
 * the catalog's static settings and put the defaults back at their end.
 */
#include "Views/Preferences/OptionalMLModelsView.h"

#include "Inpainting/FakeOptionalMLModelInstaller.h"
#include "Platform/L10n.h"
#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"
#include "Views/Shell/AppTheme.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quill;
using namespace std::chrono_literals;
using quill::OptionalMLModelInstaller::Error;

namespace {

// Each id here must have a row in the view. The loops below use the ids only for lookup, so their
// order does not matter there.
const QStringList kListed{"gfpgan12", "gfpgan13", "realesrganX4", "colorize", "denoise"};

struct ViewFixture {
    // Members are built in this order and destroyed in reverse, so the isolated environment is in
    // place before the fake and the view exist and outlives both.
    test::IsolatedEnvironment env;
    test::FakeOptionalMLModelInstaller fake;
    // Must stay declared before the view, because the view's hooks append to it and it has to
    // outlive them.
    QStringList calls;
    // Each hook records its own name, so the list shows which hooks ran, how often and in what
    // order. The hooks capture this, which ties them to the fixture's address.
    OptionalMLModelsView view{{[this] { calls << "host"; }, [this] { calls << "editor"; }, [this] { calls << "menus"; },
                               [this] { calls << "colourise"; }},
                              fake.function()};

    // The view is shown because a test later hides it, and hiding only counts as a change for a
    // visible widget.
    ViewFixture() {
        view.resize(560, 0);
        view.show();
    }
    // Gives null when the view has no such label, which is how a test proves that a model is not
    // listed.
    QLabel* label(const QString& kind, const QString& id) const { return view.findChild<QLabel*>(kind + QLatin1Char(':') + id); }
    QPushButton* button(const QString& id) const { return view.findChild<QPushButton*>(QStringLiteral("download:") + id); }
    QLabel* error() const { return view.findChild<QLabel*>(QStringLiteral("error")); }
    // Asks whether the widget would be visible if the view were, so the answer does not depend on
    // the window itself. A null widget counts as not shown, so a negative check also passes for a
    // widget that was never created.
    bool shown(QWidget* w) const { return w && w->isVisibleTo(&view); }
};

}  // namespace

TEST(OptionalMLModelsView, RowsFollowAnInstallFromSizeToProgressToInstalled) {
    ViewFixture f;
    for (const QString& id : kListed) {
        SCOPED_TRACE(id.toStdString());
        // An assertion, as the next line dereferences a label of the same row and would crash if
        // the row were missing.
        ASSERT_NE(f.label("title", id), nullptr);
        EXPECT_FALSE(f.label("detail", id)->text().isEmpty());
        EXPECT_TRUE(f.shown(f.button(id)));
        EXPECT_TRUE(f.button(id)->isEnabled());
        EXPECT_FALSE(f.shown(f.label("installed", id)));
    }
    EXPECT_EQ(f.label("title", "deblur"), nullptr) << "deblur is not listed";
    EXPECT_EQ(f.label("status", "colorize")->text(), L10n::format("optionalML.downloadSize", QStringLiteral("210 MB")));
    EXPECT_FALSE(f.shown(f.error()));

    QTest::mouseClick(f.button("colorize"), Qt::LeftButton);
    // Progress arrives some time after the click, so the text is polled. The install then stays at
    // 2.5 MB until release is set, which keeps the checks in between free of races.
    ASSERT_TRUE(test::waitUntil([&] { return f.label("status", "colorize")->text() == QStringLiteral("2.5 MB / 210 MB"); }));
    for (const QString& id : kListed) EXPECT_FALSE(f.button(id)->isEnabled()) << "one install at a time: " << id.toStdString();
    // Only the row being installed turns its size into progress; the other rows keep the plain
    // download size although their buttons are disabled.
    EXPECT_EQ(f.label("status", "denoise")->text(), L10n::format("optionalML.downloadSize", QStringLiteral("130 MB")));

    f.fake.release->store(true);
    ASSERT_TRUE(test::waitUntil([&] { return !f.view.controller().isInstalling(); }));
    EXPECT_TRUE(f.shown(f.label("installed", "colorize")));
    EXPECT_EQ(f.label("installed", "colorize")->text(), L10n::text("optionalML.installed"));
    EXPECT_FALSE(f.shown(f.button("colorize")));
    EXPECT_FALSE(f.shown(f.label("status", "colorize"))) << "an installed row has no status line";
    EXPECT_TRUE(f.button("denoise")->isEnabled());
    // Comparing the whole list proves that a successful install runs each hook once, in the order
    // the hooks were given to the view.
    EXPECT_EQ(f.calls, (QStringList{"host", "editor", "menus", "colourise"}));
}

// A build without a model server offers no Download button that can only fail and
// says once that downloads are not available; an installed model still shows.
TEST(OptionalMLModelsView, ABuildWithoutDownloadsSaysSoAndOffersNoButtons) {
    test::IsolatedEnvironment env;
    // Empty settings are what put the view in its no-downloads state. They are static and would
    // carry over into later tests, so the defaults are restored below.
    OptionalMLModelCatalog::setSettings({});
    int installs = 0;
    OptionalMLModelsView view({}, [&](const auto&, const auto&, const auto&) -> std::expected<void, Error> {
        ++installs;
        return {};
    });
    view.show();
    for (const QString& id : kListed) {
        SCOPED_TRACE(id.toStdString());
        auto* button = view.findChild<QPushButton*>(QStringLiteral("download:") + id);
        // Accepts a button that is absent as well as one that is hidden. The status label below
        // has to exist, since it is used without a null check.
        EXPECT_FALSE(button && button->isVisibleTo(&view));
        EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("status:") + id)->isVisibleTo(&view));
    }
    auto* unavailable = view.findChild<QLabel*>(QStringLiteral("unavailable"));
    ASSERT_TRUE(unavailable);
    EXPECT_TRUE(unavailable->isVisibleTo(&view));
    EXPECT_EQ(unavailable->text(), L10n::text("optionalML.unavailable"));
    EXPECT_EQ(installs, 0);
    OptionalMLModelCatalog::setSettings(OptionalMLModelCatalog::defaultSettings());

    ViewFixture served;  // with a model server: no such line
    EXPECT_FALSE(served.view.findChild<QLabel*>(QStringLiteral("unavailable"))->isVisibleTo(&served.view));
}

// Where nothing can be downloaded each row still says whether its model is there,
// whichever folder holds it, and the section says where model files go.
TEST(OptionalMLModelsView, WithoutDownloadsEachRowSaysInstalledOrNotInstalled) {
    test::IsolatedEnvironment env;
    test::TempDir resources;
    setApplicationResourcesDirectory(resources.path());
    OptionalMLModelCatalog::setSettings({});
    // The two model files go in different folders, this one in the resources and the next in the
    // models directory, so a lookup that searched only one of them would fail for one row.
    ASSERT_TRUE(test::writeFile(resources.file(QStringLiteral("SuperResolution_x4.onnx")), "model"));  // by the setup
    const std::optional<QString> models = optionalModelsDirectory();
    ASSERT_TRUE(models);
    ASSERT_TRUE(test::writeFile(*models + QStringLiteral("/DDColor.onnx"), "model"));  // copied by hand
    {
        // The inner scope destroys the view before the settings and the resources directory are
        // reset, so it never sees them change.
        OptionalMLModelsView view;
        view.show();
        const auto shown = [&](const QString& name) {
            auto* label = view.findChild<QLabel*>(name);
            return label && label->isVisibleTo(&view);
        };
        for (const QString& id : kListed) {
            SCOPED_TRACE(id.toStdString());
            // SuperResolution_x4.onnx makes realesrganX4 present and DDColor.onnx makes colorize
            // present; the other three ids have no file.
            const bool present = id == QLatin1String("realesrganX4") || id == QLatin1String("colorize");
            EXPECT_EQ(shown(QStringLiteral("installed:") + id), present);
            // The two labels exclude each other: every row shows exactly one of them, here two
            // installed and three not installed.
            EXPECT_EQ(shown(QStringLiteral("notInstalled:") + id), !present);
        }
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("notInstalled:denoise"))->text(), L10n::text("optionalML.notInstalled"));
        auto* folder = view.findChild<QLabel*>(QStringLiteral("modelsFolder"));
        ASSERT_TRUE(folder);
        EXPECT_TRUE(folder->isVisibleTo(&view));
        // The label holds HTML, so the visible path is escaped and uses native separators, while
        // the link target is an encoded file URL. A space in the path stays a space in the first
        // but becomes %20 in the second.
        EXPECT_TRUE(folder->text().contains(QDir::toNativeSeparators(*models).toHtmlEscaped()));
        EXPECT_TRUE(folder->text().contains(QUrl::fromLocalFile(*models).toString(QUrl::FullyEncoded)));
        // Without this property a click on the link would only emit a signal and open nothing by
        // itself.
        EXPECT_TRUE(folder->openExternalLinks());
        EXPECT_TRUE(folder->text().contains(QStringLiteral("docs/models.md")));
    }
    OptionalMLModelCatalog::setSettings(OptionalMLModelCatalog::defaultSettings());
    setApplicationResourcesDirectory({});
}

TEST(OptionalMLModelsView, AFailureShowsARedLineUntilTheNextDownload) {
    ViewFixture f;
    // Released before the click, so the install runs straight through to its failure without
    // pausing at the progress step.
    f.fake.release->store(true);
    *f.fake.result = std::unexpected(Error::checksumMismatch);
    QTest::mouseClick(f.button("denoise"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return f.shown(f.error()); }));
    EXPECT_EQ(f.error()->text(), L10n::text("optionalML.checksumFailed"));
    const QColor red = f.error()->palette().color(QPalette::WindowText);
    // Loose bounds accept any strong red, so the exact shade can change without breaking the test.
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 80);
    EXPECT_TRUE(f.button("denoise")->isEnabled()) << "the row is available again";
    EXPECT_EQ(f.label("status", "denoise")->text(), L10n::format("optionalML.downloadSize", QStringLiteral("130 MB")));

    // Holds the next install open, so the cleared error can be seen while that install is still
    // running.
    f.fake.release->store(false);
    QTest::mouseClick(f.button("gfpgan12"), Qt::LeftButton);
    // Checked without waiting, so the click itself has to clear the line, not a later progress
    // report.
    EXPECT_FALSE(f.shown(f.error())) << "cleared as the next download starts";
    // Lets the install finish before the fixture and the view are destroyed.
    f.fake.release->store(true);
    ASSERT_TRUE(test::waitUntil([&] { return !f.view.controller().isInstalling(); }));
}

TEST(OptionalMLModelsView, HidingTheViewCancelsTheRunningInstall) {
    ViewFixture f;
    QTest::mouseClick(f.button("gfpgan13"), Qt::LeftButton);
    // The phase is empty while nothing has been reported. Waiting for received bytes makes sure
    // the cancel meets a download under way rather than one about to start.
    ASSERT_TRUE(test::waitUntil([&] { return f.view.controller().phase().has_value() && f.view.controller().phase()->received > 0; }));
    f.view.hide();
    // The release flag is never set in this test, so only the cancel can end the install.
    ASSERT_TRUE(test::waitUntil([&] { return !f.view.controller().isInstalling(); }));
    EXPECT_TRUE(f.fake.sawCancel->load());
    // A cancelled install ends with the general download failure text, and the hooks do not run
    // because nothing was installed.
    EXPECT_EQ(f.view.controller().errorMessage(), L10n::text("optionalML.downloadFailed"));
    EXPECT_TRUE(f.calls.isEmpty());
}

// The view mid-install with one model installed, grabbed as an image. With
// QUILL_VIEW_SCREENSHOTS naming a folder the image is written there as
// "optional-models.png" (run under a real display server to see real fonts).
TEST(OptionalMLModelsView, RendersMidInstall) {
    ViewFixture f;
    // An empty file is enough: the row is judged by the presence of the file, not by its content.
    QFile model(*optionalModelsDirectory() + QStringLiteral("/SuperResolution_x4.onnx"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.close();
    // The first row is gfpgan12, as the awaited status shows. The model file was created after the
    // view, so its row needs this refresh to appear installed.
    f.view.controller().startDownload(f.view.controller().rows()[0].entry);  // refreshes the rows
    ASSERT_TRUE(test::waitUntil([&] { return f.label("status", "gfpgan12")->text() == QStringLiteral("2.5 MB / 325 MB"); }));
    EXPECT_TRUE(f.shown(f.label("installed", "realesrganX4")));
    // When labels wrap, the needed height depends on the width, and a plain size hint may be meant
    // for another width. The result is then kept at or above the layout's minimum.
    const int height = f.view.hasHeightForWidth() ? f.view.heightForWidth(560) : f.view.sizeHint().height();
    f.view.resize(560, std::max(height, f.view.minimumSizeHint().height()));
    const QPixmap image = f.view.grab();
    ASSERT_FALSE(image.isNull());
    // Five rows at least one title high each: a collapsed layout fails, while differences between
    // fonts do not.
    EXPECT_GE(image.height(), 5 * f.label("title", "gfpgan12")->sizeHint().height());
    if (const QByteArray dir = qgetenv("QUILL_VIEW_SCREENSHOTS"); !dir.isEmpty()) {
        EXPECT_TRUE(image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("optional-models.png"))));
    }
    f.fake.release->store(true);
    ASSERT_TRUE(test::waitUntil([&] { return !f.view.controller().isInstalling(); }));
}

// The models folder's link is drawn in the link colour of the appearance the view is
// shown in, and follows a change of appearance (not the application's light blue).
TEST(OptionalMLModelsView, TheModelsFolderLinkTakesTheLinkColourOfTheAppearance) {
    ViewFixture f;
    QLabel* folder = f.view.findChild<QLabel*>(QStringLiteral("modelsFolder"));
    ASSERT_NE(folder, nullptr);
    // Parses the label's HTML in a separate document and returns the colour of the first link.
    // That document knows nothing of the label's palette, so a match means the view wrote the
    // colour into the text. Without a link the colour is invalid.
    const auto linkColour = [folder] {
        QTextDocument document;
        document.setHtml(folder->text());
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor()) return it.fragment().charFormat().foreground().color();
        return QColor();
    };
    // Going dark, light, dark forces at least two real changes, whichever appearance the view
    // starts in.
    for (const bool dark : {true, false, true}) {
        const QPalette appearance = AppTheme::palette(dark);
        f.view.setPalette(appearance);
        EXPECT_EQ(linkColour().name().toStdString(), appearance.color(QPalette::Link).name().toStdString())
            << (dark ? "dark" : "light");
    }
}
