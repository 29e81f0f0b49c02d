#include "Views/PhotoInfo/PhotoInfoEditorLink.h"

#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"
#include "Views/PhotoInfo/PhotoInfoWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

using namespace quill;

namespace {

class PhotoInfoEditorLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setKeysAsTextsForTesting(true);
        PhotoInfoWindow::resetForTesting();
    }
    void TearDown() override {
        PhotoInfoWindow::resetForTesting();
        L10n::resetForTesting();
    }
    test::IsolatedEnvironment env_;
};

// Opens a photo the way the editor does: image first, then facts, properties and path.
void openPhoto(EditorViewModel& editor, const QString& name) {
    QImage image(8, 6, QImage::Format_RGBA8888);
    image.fill(Qt::gray);
    editor.setOriginalImage(image);
    PhotoFileInfo facts;
    facts.fileName = name;
    editor.setSourceFileInfo(facts);
    editor.setSourceImageProperties(QVariantMap{{"PixelWidth", 8}});
    editor.setSourceImageURL(QStringLiteral("/photos/") + name);
}

void settle() { QCoreApplication::sendPostedEvents(); }

// The file name the panel shows, empty when it shows none.
QString shownFileName() {
    QWidget* panel = PhotoInfoWindow::panel();
    auto* label = panel ? panel->findChild<QLabel*>(QStringLiteral("value.FileName")) : nullptr;
    return label ? label->text() : QString();
}

}  // namespace

TEST_F(PhotoInfoEditorLinkTest, AVisiblePanelFollowsTheOpenPhotoOnceItIsFullyLoaded) {
    auto editor = EditorViewModel::create();
    PhotoInfoEditorLink link(*editor);
    openPhoto(*editor, "a.jpg");
    settle();
    EXPECT_FALSE(PhotoInfoWindow::panel());  // never created: left alone

    PhotoInfoWindow::show(*editor, QRectF(20, 20, 900, 700));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(PhotoInfoWindow::panel()));
    EXPECT_EQ(shownFileName(), "a.jpg");

    openPhoto(*editor, "b.jpg");
    EXPECT_EQ(shownFileName(), "a.jpg");  // mid-load: the facts of b and its path come one by one
    settle();
    EXPECT_EQ(shownFileName(), "b.jpg");

    // Facts that change under the same path (a save in place) are shown too.
    PhotoFileInfo saved = *editor->sourceFileInfo();
    saved.fileName = "b-saved.jpg";
    editor->setSourceFileInfo(saved);
    settle();
    EXPECT_EQ(shownFileName(), "b-saved.jpg");

    // An image cleared and replaced within one turn does not close the panel.
    editor->setOriginalImage(QImage());
    openPhoto(*editor, "c.jpg");
    settle();
    EXPECT_TRUE(PhotoInfoWindow::isVisible());
    EXPECT_EQ(shownFileName(), "c.jpg");

    // The photo goes away: the panel closes and keeps its frame.
    PhotoInfoWindow::panel()->setGeometry(40, 50, 320, 400);
    editor->setOriginalImage(QImage());
    settle();
    EXPECT_FALSE(PhotoInfoWindow::isVisible());
    EXPECT_EQ(env_.defaults().string(kPhotoInfoWindowFrameKey), "{{40, 50}, {320, 400}}");

    // A hidden panel is left alone, whatever the editor does.
    openPhoto(*editor, "d.jpg");
    settle();
    EXPECT_FALSE(PhotoInfoWindow::isVisible());
    EXPECT_EQ(shownFileName(), "c.jpg");
}

TEST_F(PhotoInfoEditorLinkTest, ThePanelShowsTheWindowWhoseEditorChangedAndClosesWithAnyWindowsPhoto) {
    auto first = EditorViewModel::create(), second = EditorViewModel::create();
    PhotoInfoEditorLink firstLink(*first), secondLink(*second);
    openPhoto(*first, "first.jpg");
    openPhoto(*second, "second.jpg");
    settle();
    PhotoInfoWindow::show(*first);
    EXPECT_EQ(shownFileName(), "first.jpg");

    openPhoto(*second, "second-next.jpg");
    settle();
    EXPECT_EQ(shownFileName(), "second-next.jpg");
    first->setOriginalImage(QImage());  // the other window's photo goes away
    settle();
    EXPECT_FALSE(PhotoInfoWindow::isVisible());

    // An editor released with a change still pending leaves the panel alone.
    PhotoInfoWindow::show(*second);
    second->setOriginalImage(QImage());
    second.reset();
    settle();
    EXPECT_TRUE(PhotoInfoWindow::isVisible());
}
