#include "Views/Editor/ScreenMagnifierOverlay.h"

#include "Views/Editor/PreviewOverlayGeometry.h"

#include "PreviewLayerTestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace quill {
namespace {

// Counts the cursor changes of a widget.
class CursorChanges final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::CursorChange) ++count;
        return false;
    }
};

// The photo is red left of x = 220 and blue from there; the preview shows it at
// 100 %, its points being the photo's pixels.
class ScreenMagnifierOverlayTest : public test::PreviewLayerTest {
protected:
    std::unique_ptr<ScreenMagnifierOverlay> magnifier;
    CursorChanges cursorChanges;

    void SetUp() override {
        PreviewLayerTest::SetUp();
        QPixmap photo(2000, 1500);
        photo.fill(Qt::blue);
        QPainter(&photo).fillRect(0, 0, 220, 1500, Qt::red);
        // The pointer starts outside; moving it posts mouse events, delivered here.
        QCursor::setPos(preview->mapToGlobal(QPoint(-50, -50)));
        test::processEvents();
        preview->installEventFilter(&cursorChanges);
        magnifier = std::make_unique<ScreenMagnifierOverlay>(preview);
        magnifier->setPixmap(photo);
        magnifier->setActive(true);
    }
    void send(QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(preview, &event);
    }
    bool cursorHidden() const {
        return preview->testAttribute(Qt::WA_SetCursor) && preview->cursor().shape() == Qt::BlankCursor;
    }
};

TEST_F(ScreenMagnifierOverlayTest, LiesOverThePreviewAndShowsThePhotoUnderThePointerEnlarged) {
    EXPECT_EQ(magnifier->parentWidget(), &window);
    EXPECT_EQ(magnifier->geometry(), preview->geometry());
    EXPECT_TRUE(magnifier->testAttribute(Qt::WA_TransparentForMouseEvents));

    hoverTo({200, 300});
    ASSERT_EQ(magnifier->cursorPoint(), QPointF(200, 300));
    QImage image(magnifier->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    magnifier->render(&image);
    // 75 points shown across 150 on the 1× screen: the edge at 220 appears at 240.
    EXPECT_EQ(image.pixel(236, 300), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(244, 300), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(140, 300), qRgb(255, 0, 0));
    EXPECT_GT(qGreen(image.pixel(200 + 74, 300)), 200);  // the white ring
    EXPECT_EQ(qAlpha(image.pixel(200 + 70, 300 - 70)), 0);  // outside the circle

    // The pointer at the photo's left edge, beyond it, shows the edge pixels too.
    workspace->applyPreviewZoom({1, false, QSizeF(800, 450)});  // the photo starts at x = 200
    hoverTo({150, 300});
    image.fill(Qt::transparent);
    magnifier->render(&image);
    EXPECT_EQ(image.pixel(150, 300), qRgb(255, 0, 0));

    preview->setGeometry(10, 20, 700, 500);
    EXPECT_EQ(magnifier->geometry(), preview->geometry());
}

TEST_F(ScreenMagnifierOverlayTest, HidesTheCursorOncePerEntryAsTheWidgetsOwnCursor) {
    for (int i = 0; i < 20; ++i) hoverTo({100.0 + i, 200});
    EXPECT_TRUE(cursorHidden());
    EXPECT_EQ(cursorChanges.count, 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(magnifier->cursorPoint(), QPointF(119, 200));

    moveTo({900, 200});  // a drag that leaves the preview
    EXPECT_FALSE(preview->testAttribute(Qt::WA_SetCursor));
    EXPECT_FALSE(magnifier->cursorPoint());
    hoverTo({300, 200});
    send(QEvent::Leave);
    EXPECT_FALSE(preview->testAttribute(Qt::WA_SetCursor));
    EXPECT_FALSE(magnifier->cursorPoint());
    EXPECT_EQ(cursorChanges.count, 4);  // hidden, shown, hidden, shown
}

TEST_F(ScreenMagnifierOverlayTest, GivesTheCursorBackAtOnceWhenTurnedOffOrTheWindowIsLeft) {
    hoverTo({300, 200});
    magnifier->setActive(false);
    EXPECT_FALSE(preview->testAttribute(Qt::WA_SetCursor));
    EXPECT_FALSE(magnifier->cursorPoint());
    hoverTo({310, 200});
    EXPECT_FALSE(magnifier->cursorPoint());

    // Turned on with the pointer over the preview: the loupe is there at once.
    QCursor::setPos(preview->mapToGlobal(QPoint(320, 210)));
    test::processEvents();  // its move reaches an inactive magnifier
    magnifier->setActive(true);
    EXPECT_EQ(magnifier->cursorPoint(), QPointF(320, 210));
    EXPECT_TRUE(cursorHidden());

    send(QEvent::WindowDeactivate);
    EXPECT_FALSE(preview->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(magnifier->cursorPoint(), QPointF(320, 210));  // stays at its last point
    send(QEvent::WindowActivate);
    EXPECT_TRUE(cursorHidden());

    magnifier.reset();
    EXPECT_FALSE(preview->testAttribute(Qt::WA_SetCursor));
}

TEST_F(ScreenMagnifierOverlayTest, APointerMoveRepaintsOnlyTheOldAndTheNewLoupe) {
    hoverTo({300, 300});
    test::processEvents();
    test::PaintRecorder paints;
    magnifier->installEventFilter(&paints);
    hoverTo({310, 300});
    test::processEvents();
    const QRegion painted = paints.all();
    ASSERT_FALSE(painted.isEmpty());
    const QRect loupes =
        (LoupeGeometry::paintedRect({300, 300}) | LoupeGeometry::paintedRect({310, 300})).toAlignedRect();
    EXPECT_TRUE(loupes.contains(painted.boundingRect()))
        << painted.boundingRect().x() << " " << painted.boundingRect().y() << " " << painted.boundingRect().width()
        << " " << painted.boundingRect().height();
    EXPECT_TRUE(painted.boundingRect().contains(QRect(235, 225, 150, 150)));
}

}  // namespace
}  // namespace quill
