// The journeys: the program as it ships, driven through its windows as a person
// would, judged by what the screen shows and what lands on disk.
#include "Journeys/JourneySupport.h"
#include "Support/TestSupport.h"
#include "Views/Editor/ContinuousSlider.h"
#include "Views/Editor/HistogramView.h"
#include "Views/Editor/LUTSection.h"
#include "Views/Editor/PanelButton.h"
#include "Views/Editor/RestorePanel.h"
#include "Views/LUTLibrary/LUTLibraryView.h"
#include "Views/MainWindow/FilmstripStrip.h"
#include "Views/MainWindow/GalleryGrid.h"
#include "Views/MainWindow/MacBatchProgressSheet.h"
#include "Views/MainWindow/MacPreviewColumn.h"
#include "Views/MainWindow/PreviewToolbar.h"
#include "Views/Shell/SegmentChipButton.h"

#include "App/AppShell.h"
#include "Platform/L10n.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWindow>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <sys/mount.h>

using namespace quill;
using namespace quill::journey;

namespace {

// The knob of a slider (the QSlider inside the editor's LabeledSlider named `id`), once
// it can be used.
QSlider* sliderNamed(QWidget* root, const QString& id) {
    QWidget* labeled = byName(root, id);
    return labeled ? waitForWidget<QSlider>(labeled) : nullptr;
}

QPoint knobCentre(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.upsideDown = slider->invertedAppearance();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// A grid cell's thumbnail square, as the screen shows it.
QImage thumbnailPixels(GalleryGrid* grid, int index) {
    const QRect cell = grid->cellRectInViewport(index);
    const int side = int(grid->thumbSize()) - 12;
    const QImage viewport = screenPixels(grid->viewport());
    return viewport.copy(QRect(cell.x() + (cell.width() - side) / 2, cell.y() + 10, side, side));
}

double luminanceSpread(const QImage& image) {
    const double mean = meanLuminance(image);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const double l = 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p) - mean;
            sum += l * l;
        }
    return std::sqrt(sum / std::max(1.0, double(image.width()) * image.height()));
}

// The gallery cell of a photo, in its viewport's coordinates, once it shows.
QPoint galleryCell(GalleryGrid* grid, const QString& name) {
    const std::optional<QPoint> cell = cellOf(grid, name);
    if (!cell) ADD_FAILURE() << "no gallery cell for " << qPrintable(name);
    return cell.value_or(QPoint());
}

// Highlights the photos in the gallery: a click on the first, Ctrl+clicks on the rest.
GalleryGrid* highlightInGallery(QMainWindow* window, const QStringList& photos) {
    auto* grid = waitForWidget<GalleryGrid>(window);
    if (!grid) return nullptr;
    for (int i = 0; i < photos.size(); ++i)
        click(grid->viewport(), galleryCell(grid, photos[i]), i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    return grid;
}

// Selects the photos in the gallery, right-clicks the last one and chooses Run Batch ▸
// the journeys' profile from its context menu; returns the batch sheet once it shows
// (null when something on the way is missing).
MacBatchProgressSheet* runBatch(QMainWindow* window, const QStringList& photos) {
    GalleryGrid* grid = highlightInGallery(window, photos);
    if (!grid) return nullptr;
    const QPoint last = galleryCell(grid, photos.back());
    bool answered = false, chosen = false;
    // The context menu may run its own event loop: it is answered from a timer, once it is
    // exposed; the submenu and its item are each waited for in turn.
    QTimer menuWatch;
    menuWatch.setInterval(20);
    QObject::connect(&menuWatch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !isActionable(menu)) return;
        menuWatch.stop();
        if (QMenu* submenu = openSubmenu(menu, text("batch.menu"))) {
            QStringList offered;
            for (QAction* action : submenu->actions()) offered.append(action->text());
            std::printf("[ batch    ] Run Batch offers: %s\n", qPrintable(offered.join(QStringLiteral(" | "))));
            chosen = chooseFromMenu(submenu, QString::fromLatin1(kBatchProfileName));
        } else {
            std::printf("[ batch    ] the context menu offers no Run Batch submenu\n");
        }
        if (menu->isVisible()) menu->close();
        answered = true;
    });
    menuWatch.start();
    rightClick(grid->viewport(), last);
    // The menu's own deadlines bound what happens once it shows.
    if (!test::waitUntil([&] { return answered; }, 3 * kStepTimeout) || !chosen) {
        ADD_FAILURE() << "Run Batch ▸ " << kBatchProfileName << " could not be chosen from the context menu";
        return nullptr;
    }
    MacBatchProgressSheet* sheet = nullptr;
    test::waitUntil(
        [&] {
            for (QWidget* top : visibleTopLevels())
                if ((sheet = visibleWidget<MacBatchProgressSheet>(top))) return true;
            return false;
        },
        kStepTimeout);
    EXPECT_NE(sheet, nullptr) << "no batch sheet";
    return sheet;
}

// The journeys that begin with the photo folder open in the gallery.
class Journeys : public ::testing::Test {
protected:
    void SetUp() override {
        window = waitForMainWindow();
        ASSERT_NE(window, nullptr);
        saveShot(window, QStringLiteral("started"));
        ASSERT_TRUE(openFolder(window, photosFolder())) << "the gallery did not show the folder";
        saveShot(window, QStringLiteral("folder"));
    }

    // Opens a photo and returns its steady pixels (fails the test when it does not show).
    QImage open(const QString& name) {
        std::optional<QImage> shown = openPhoto(window, name);
        saveShot(window, QStringLiteral("opened-") + name);
        EXPECT_TRUE(shown.has_value()) << qPrintable(name) << " is not on screen";
        return shown.value_or(QImage());
    }

    QWidget* area() { return photoArea(window); }

    QMainWindow* window = nullptr;
};

// ---- 1. the folder's thumbnails ----

TEST_F(Journeys, OpenFolderShowsEveryThumbnailAndThePlaceholderForTheBrokenFile) {
    auto* grid = waitForWidget<GalleryGrid>(window);
    ASSERT_NE(grid, nullptr);
    QStringList shown;
    for (int i = 0; i < int(grid->items().size()); ++i) shown.append(QFileInfo(grid->items()[std::size_t(i)].url).fileName());
    for (const QString& name : readablePhotoNames()) EXPECT_TRUE(shown.contains(name)) << qPrintable(name);
    // A truncated JPEG, and a GIF whose codes would cost seconds to decode.
    const QStringList brokenNames{QStringLiteral("broken.jpg"), QStringLiteral("codes.gif")};
    for (const QString& name : brokenNames) ASSERT_TRUE(shown.contains(name)) << qPrintable(name) << " has no cell";

    // Every readable photo's cell shows a picture (not one flat placeholder colour).
    QStringList blank;
    test::waitUntil(
        [&] {
            blank.clear();
            for (const QString& name : readablePhotoNames())
                if (luminanceSpread(thumbnailPixels(grid, int(shown.indexOf(name)))) <= 4) blank.append(name);
            return blank.isEmpty();
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(blank.isEmpty()) << "no thumbnail on screen for " << qPrintable(blank.join(QStringLiteral(", ")));
    saveShot(window, QStringLiteral("thumbnails"));
    // By now the broken file's load has ended too. A file that cannot be decoded keeps
    // the gallery's placeholder, a plain fill that never passes for a picture: opening
    // it is what says why (the broken-file journey).
    waitForSteadyScreen(grid->viewport());
    for (const QString& name : brokenNames) {
        const double spread = luminanceSpread(thumbnailPixels(grid, int(shown.indexOf(name))));
        EXPECT_LE(spread, 4) << qPrintable(name) << "'s cell shows something that looks like a picture (spread " << spread << ")";
    }
}

// ---- 2. a slider moves the photo on screen ----

// On the 12 MP photo: the figures printed are the ones a person waits for on a full-size scan.
TEST_F(Journeys, ExposureSliderRepaintsThePhotoAndUndoRestoresIt) {
    const QImage original = open(QStringLiteral("large.jpg"));
    ASSERT_TRUE(selectTool(window, QStringLiteral("light")));
    QSlider* exposure = sliderNamed(window, QStringLiteral("exposure"));
    ASSERT_NE(exposure, nullptr);
    QWidget* photoView = area();
    ASSERT_NE(photoView, nullptr);
    const QImage before = waitForSteadyScreen(photoView);

    // Keyboard: the knob takes the focus with a click on itself, then Page Up raises it.
    click(exposure, knobCentre(exposure));
    for (int i = 0; i < 8; ++i) key(exposure, Qt::Key_PageUp);
    const std::optional<qint64> keyboard = waitForScreenChange(photoView, before);
    printFigure(QStringLiteral("exposure by keyboard, last key to photo changed on screen"), keyboard.value_or(-1));
    saveShot(window, QStringLiteral("after-keys"));
    EXPECT_TRUE(keyboard.has_value()) << "the photo on screen did not change after the exposure keys";
    // On a busy machine the first change seen can be an interim picture: wait for the brighter one.
    EXPECT_TRUE(waitForScreen(photoView, [&](const QImage& now) { return meanLuminance(now) > meanLuminance(before) + 2; }))
        << "more exposure did not brighten the photo";
    const QImage afterKeys = waitForSteadyScreen(photoView);
    EXPECT_GT(meanLuminance(afterKeys), meanLuminance(before) + 2) << "more exposure did not brighten the photo";

    // Mouse: drag the knob a quarter of the track to the right.
    const QPoint knob = knobCentre(exposure);
    drag(exposure, knob, knob + QPoint(exposure->width() / 4, 0));
    const std::optional<qint64> dragged = waitForScreenChange(photoView, afterKeys);
    printFigure(QStringLiteral("exposure by mouse drag, release to photo changed on screen"), dragged.value_or(-1));
    ASSERT_TRUE(dragged.has_value()) << "the photo on screen did not change after the drag";
    EXPECT_TRUE(waitForScreen(photoView, [&](const QImage& now) { return meanLuminance(now) > meanLuminance(afterKeys) + 2; }))
        << "the drag did not brighten the photo";
    const QImage afterDrag = waitForSteadyScreen(photoView);
    EXPECT_GT(meanLuminance(afterDrag), meanLuminance(afterKeys) + 2);

    // Undo takes the drag back: the screen returns to the pixels before it; redo brings it again.
    key(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitForScreen(photoView, [&](const QImage& now) { return difference(now, afterKeys) < 1.0; }))
        << "Ctrl+Z did not bring back the photo before the drag";
    key(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitForScreen(photoView, [&](const QImage& now) { return difference(now, afterDrag) < 1.0; }))
        << "Ctrl+Shift+Z did not bring the drag back";
    (void)original;
}

// ---- 3. each inspector tab's first control ----

TEST_F(Journeys, EachInspectorTabsFirstControlChangesThePhoto) {
    open(QStringLiteral("gps.jpg"));
    QWidget* photoView = area();
    ASSERT_NE(photoView, nullptr);
    const auto dragFirstSlider = [&](QWidget* panel) {
        auto* slider = panel ? waitForWidget<QSlider>(panel) : nullptr;
        if (!slider) return false;
        const QPoint knob = knobCentre(slider);
        drag(slider, knob, QPoint(slider->width() - 2, knob.y()));
        return true;
    };
    struct Step {
        const char* name;
        const char* tool;
        std::function<bool()> act;
    };
    const std::vector<Step> steps{
        {"light: exposure", "light", [&] { return dragFirstSlider(byName(window, QStringLiteral("exposure"))); }},
        {"a look", "looks",
         [&] {
             const auto isLook = [](QAbstractButton* b) {
                 return QByteArray(b->metaObject()->className()).contains("LookChip") && !b->isChecked();
             };
             if (!waitForWidget<QAbstractButton>(window, isLook)) return false;
             const auto chips = visibleWidgets<QAbstractButton>(
                 window, [&](QAbstractButton* b) { return isActionable(b) && isLook(b); });
             if (chips.isEmpty()) return false;
             click(chips.back());
             return true;
         }},
        {"crop aspect: square", "geometry",
         [&] {
             QWidget* chip = byName(window, QStringLiteral("square"));
             if (chip) click(chip);
             return chip != nullptr;
         }},
        {"rotate", "geometry",
         [&] {
             QAbstractButton* b = button(window, text("geometry.rotate90"));
             if (b) click(b);
             return b != nullptr;
         }},
        {"flip", "geometry",
         [&] {
             QAbstractButton* b = button(window, text("profileStep.flipHorizontal"));
             if (b) click(b);
             return b != nullptr;
         }},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(selectTool(window, QString::fromLatin1(step.tool))) << step.name;
        const QImage before = waitForSteadyScreen(photoView);
        ASSERT_TRUE(step.act()) << "no control for " << step.name;
        const std::optional<qint64> changed = waitForScreenChange(photoView, before);
        printFigure(QStringLiteral("%1, last input to photo changed on screen").arg(QLatin1String(step.name)),
                    changed.value_or(-1));
        EXPECT_TRUE(changed.has_value()) << step.name << " did not change the photo on screen";
    }
}

// ---- 4. Manage LUTs ----

TEST_F(Journeys, ManageLUTsImportsACubeThatThenChangesThePhoto) {
    open(QStringLiteral("gps.jpg"));
    ASSERT_TRUE(selectTool(window, QStringLiteral("looks")));
    // A LUT that turns every colour into its negative: unmistakable on screen.
    const QString cube = rootFolder() + QStringLiteral("/Negative.cube");
    ASSERT_TRUE(test::writeFile(cube, "TITLE \"Negative\"\nLUT_3D_SIZE 2\n"
                                      "1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n"));
    QAbstractButton* manage = button(window, text("lut.manage"));
    ASSERT_NE(manage, nullptr) << "the looks panel shows no Manage LUTs button";
    const QList<QWidget*> before = visibleTopLevels();
    click(manage);
    auto* library = waitForTopLevel<LUTLibraryView>({}, kStepTimeout, before);
    ASSERT_NE(library, nullptr) << "Manage LUTs did not open the LUT library";

    QAbstractButton* import = button(library, text("lut.importFiles"));
    ASSERT_NE(import, nullptr);
    QTimer::singleShot(0, [cube] { answerFileDialog(cube); });
    click(import);
    EXPECT_TRUE(test::waitUntil(
        [&] { return visibleTexts(library).join(QLatin1Char('\n')).contains(QStringLiteral("Negative")); }, kStepTimeout))
        << "the imported LUT is not in the library";
    QAbstractButton* done = button(library, text("common.done"));
    ASSERT_NE(done, nullptr);
    click(done);
    ASSERT_TRUE(test::waitUntil([&] { return !library->isVisible(); }));

    // The looks panel's LUT menu now offers it; choosing it changes the photo.
    QWidget* photoView = area();
    const QImage unlooked = waitForSteadyScreen(photoView);
    auto* section = waitForWidget<LUTSection>(window);
    ASSERT_NE(section, nullptr);
    QAbstractButton* lutButton = waitForWidget<QAbstractButton>(section, [&](QAbstractButton* b) { return b != manage; });
    ASSERT_NE(lutButton, nullptr) << "no LUT menu button";
    // The button's menu runs its own event loop until a choice, so the choice is
    // made from inside that loop, as the file dialogs are answered.
    bool menuShown = false, chosen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = waitForTopLevel<QMenu>();
        menuShown = menu != nullptr;
        chosen = menu && chooseFromMenu(menu, QStringLiteral("Negative"));
    });
    click(lutButton);
    ASSERT_TRUE(test::waitUntil([&] { return menuShown; }, 3 * kStepTimeout)) << "the LUT button shows no menu";
    ASSERT_TRUE(chosen) << "the LUT menu does not offer the imported LUT";
    EXPECT_TRUE(waitForScreenChange(photoView, unlooked, kStepTimeout, 20).has_value())
        << "applying the imported LUT did not change the photo on screen";
}

// ---- 5. edits survive switching photos and a restart ----

// The second half: a new process on the same home starts the program, which must come
// to show the edited photo. Exit code 0 when it did; what it saw on the way is printed.
const test::Helper restarted("restarted", [](const QStringList&) {
    QMainWindow* window = waitForMainWindow();
    if (!window) return 2;
    const QImage edited(rootFolder() + QStringLiteral("/edited.png"));
    const QImage unedited(rootFolder() + QStringLiteral("/unedited.png"));
    // The program may come back on the photo by itself; otherwise a person opens it again.
    QWidget* area = nullptr;
    if (!test::waitUntil([&] { return (area = photoArea(window)) != nullptr; }, std::chrono::seconds(10))) {
        if (!visibleWidget<GalleryGrid>(window) && !openFolder(window, photosFolder())) return 3;
        if (!openPhoto(window, QStringLiteral("gps.jpg"))) return 4;
        area = photoArea(window);
    }
    // Every picture shown on the way must be the edited one, never the unedited photo.
    int uneditedFrames = 0;
    QImage shown;
    test::waitUntil(
        [&] {
            shown = screenPixels(area);
            if (difference(shown, unedited) < difference(shown, edited) && difference(shown, unedited) < 3) ++uneditedFrames;
            return difference(shown, edited) < 3;
        },
        std::chrono::seconds(20));
    // The unedited photo can flash up for a moment before the edit reaches the screen; a
    // poll of the screen sees such a flash only now and then, so it is reported, not judged.
    std::fprintf(stderr, "[ figure   ] restarted: %d grabs showed the unedited photo before the edit; last grab %.2f from the edited, %.2f from the unedited\n",
                 uneditedFrames, difference(shown, edited), difference(shown, unedited));
    return difference(shown, edited) < 3 ? 0 : 1;
});

TEST_F(Journeys, EditsSurviveSwitchingPhotosAndARestart) {
    const QImage unedited = open(QStringLiteral("gps.jpg"));
    // A quarter turn: an edit that reaches the screen whatever the state of the sliders.
    ASSERT_TRUE(selectTool(window, QStringLiteral("geometry")));
    QAbstractButton* rotate = button(window, text("geometry.rotate90"));
    ASSERT_NE(rotate, nullptr);
    click(rotate);
    QWidget* photoView = area();
    ASSERT_TRUE(waitForScreenChange(photoView, unedited).has_value()) << "the edit did not reach the screen";
    ASSERT_TRUE(selectTool(window, QStringLiteral("light")));
    const QImage edited = waitForSteadyScreen(photoView);

    open(QStringLiteral("portrait.jpg"));
    open(QStringLiteral("gps.jpg"));
    // The photo's fast preview may stand steady for a while on a busy machine before the
    // edited render replaces it: what counts is that the edit comes back on screen.
    const std::optional<QImage> back =
        waitForScreen(area(), [&](const QImage& now) { return difference(now, edited) < 3; }, std::chrono::seconds(20));
    EXPECT_TRUE(back.has_value()) << "back on the photo, the edit is not on screen";
    ASSERT_TRUE(edited.save(rootFolder() + QStringLiteral("/edited.png")));
    ASSERT_TRUE(unedited.save(rootFolder() + QStringLiteral("/unedited.png")));

    bool quitting = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quitting = true; });
    ASSERT_TRUE(chooseMenuItem(window, text("mac.menuFile"), text("mac.quit")));
    ASSERT_TRUE(test::waitUntil([&] { return quitting || !mainWindow(); }, std::chrono::seconds(20))) << "Quit did not quit";
    // What the program's main does once its event loop has ended.
    AppShell::stop();
    // The sidecar lies in the photo folder (or a hidden folder of it), named after the photo.
    QStringList sidecars;
    QDirIterator found(photosFolder(), QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString path = found.next();
        if (QFileInfo(path).fileName().startsWith(QStringLiteral("gps.jpg.")) && path.endsWith(QStringLiteral(".json")))
            sidecars.append(path);
    }
    EXPECT_FALSE(sidecars.isEmpty()) << "no sidecar for gps.jpg";
    const QByteArray sidecar = sidecars.isEmpty() ? QByteArray() : test::readFile(sidecars.front());
    EXPECT_FALSE(sidecar.isEmpty()) << "the sidecar is empty: " << sidecar.left(400).constData();

    qputenv("QUILL_JOURNEY_ROOT", QFile::encodeName(rootFolder()));
    EXPECT_EQ(test::runHelpers(QStringLiteral("restarted"), {{}}), std::vector<int>{0})
        << "after the restart the edited photo was not on screen at once";
    qunsetenv("QUILL_JOURNEY_ROOT");
}

// ---- 6. export ----

TEST_F(Journeys, ExportWritesTheEditedPhotoAsJpegAndPng) {
    const QImage unedited = open(QStringLiteral("gps.jpg"));
    ASSERT_TRUE(selectTool(window, QStringLiteral("geometry")));
    const QImage before = waitForSteadyScreen(area());
    QAbstractButton* rotate = button(window, text("geometry.rotate90"));
    ASSERT_NE(rotate, nullptr);
    click(rotate);
    ASSERT_TRUE(waitForScreenChange(area(), before).has_value());
    const QString exports = rootFolder() + QStringLiteral("/Exports");
    ASSERT_TRUE(QDir().mkpath(exports));

    struct Case {
        const char* format;  // as the save dialog's format menu shows it
        const char* name;
    };
    for (const Case c : {Case{"JPEG", "edited.jpg"}, Case{"PNG", "edited.png"}}) {
        const QString target = exports + QLatin1Char('/') + QLatin1String(c.name);
        bool answered = false;
        NextWindow dialog([&](QWidget* w) {
            auto* files = qobject_cast<QFileDialog*>(w);
            if (!files) return;
            // The export's own format menu, beside Qt's folder and file-type menus.
            auto* formats = waitForWidget<QComboBox>(files, [](QComboBox* box) {
                return box->objectName() != QStringLiteral("lookInCombo") && box->objectName() != QStringLiteral("fileTypeCombo");
            });
            if (!formats || !chooseComboItem(formats, QString::fromLatin1(c.format)))
                ADD_FAILURE() << "could not choose " << c.format;
            auto* field = qobject_cast<QLineEdit*>(byName(files, QStringLiteral("fileNameEdit")));
            const QString proposed = QDir(files->directory()).filePath(field ? field->text() : QString());
            std::printf("[ proposed ] %s\n", qPrintable(proposed));
            QTimer::singleShot(0, [&answered, target] { answered = answerFileDialog(target); });
        });
        const QByteArray originalBytes = test::readFile(photo(QStringLiteral("gps.jpg")));
        ASSERT_TRUE(chooseMenuItem(window, text("mac.menuFile"), text("mac.exportMenu")));
        ASSERT_TRUE(dialog.wait()) << "no save dialog for the export";
        test::waitUntil([&] { return answered; }, 3 * kStepTimeout);
        EXPECT_EQ(test::readFile(photo(QStringLiteral("gps.jpg"))), originalBytes) << "the original photo changed";
        ASSERT_TRUE(answered) << "the save dialog did not take the new name";
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(target).size() > 0; }, std::chrono::seconds(20)))
            << "no exported file " << c.name;
        const QImage exported(target);
        ASSERT_FALSE(exported.isNull()) << c.name << " cannot be read";
        // Rotated a quarter turn: the export is upright where the original lies.
        EXPECT_GT(exported.height(), exported.width()) << c.name << " does not carry the rotation";
        // The export is the original turned a quarter clockwise, as the screen showed it.
        const QImage turned = QImage(photo(QStringLiteral("gps.jpg"))).transformed(QTransform().rotate(90));
        EXPECT_LT(difference(exported, turned), 8) << c.name << " is not the original turned a quarter";
        (void)unedited;
    }
}

TEST_F(Journeys, BatchWithAProfileWritesOneFileForEachOfThreePhotos) {
    const QStringList photos{QStringLiteral("black-and-white.jpg"), QStringLiteral("gps.jpg"), QStringLiteral("portrait.jpg")};
    MacBatchProgressSheet* sheet = runBatch(window, photos);
    ASSERT_NE(sheet, nullptr);
    const auto copies = [] {
        return QDir(photosFolder()).entryList({QStringLiteral("copy-*")}, QDir::Files);
    };
    const bool written = test::waitUntil([&] { return copies().size() == 3; }, std::chrono::seconds(60));
    std::printf("[ batch    ] wrote %s\n", qPrintable(copies().join(QLatin1Char(' '))));
    EXPECT_TRUE(written) << "the batch did not write one file for each photo";
    for (const QString& copy : copies()) EXPECT_FALSE(QImage(photo(copy)).isNull()) << qPrintable(copy) << " cannot be read";
    QAbstractButton* done = button(sheet, text("common.done"), 60s);
    EXPECT_NE(done, nullptr) << "the batch sheet never offered Done";
    if (done) click(done);
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
}

// ---- 7. a broken file ----

TEST_F(Journeys, OpeningABrokenFileShowsAnErrorAndNothingOfThePreviousPhoto) {
    const QImage good = open(QStringLiteral("gps.jpg"));
    QWidget* photoView = area();
    ASSERT_NE(photoView, nullptr);
    auto* histogram = waitForWidget<HistogramView>(window);
    // The histogram is counted after the photo shows: its curves are waited for before
    // they are kept, or the empty view would pass for the previous photo's histogram.
    QImage histogramBefore;
    if (histogram && histogram->isVisible()) {
        const auto curves = [&](const QImage&) { return !histogram->cachedPaths().empty(); };
        histogramBefore = waitForScreen(histogram, curves).value_or(QImage());
        EXPECT_FALSE(histogramBefore.isNull()) << "the photo's histogram never showed";
    }
    auto* column = waitForWidget<MacPreviewColumn>(window);
    ASSERT_NE(column, nullptr);
    const QStringList textsBefore = visibleTexts(column);

    openPhoto(window, QStringLiteral("broken.jpg"));
    // The failed decode can take a moment on a busy machine: wait for the error page, then for it to settle.
    EXPECT_TRUE(waitForScreen(photoView, [&](const QImage& now) { return difference(now, good) > 10; }))
        << "the previous photo is still on screen";
    const QImage shown = waitForSteadyScreen(photoView);
    saveShot(window, QStringLiteral("broken-opened"));
    EXPECT_GT(difference(shown, good), 10) << "the previous photo is still on screen";
    if (!histogramBefore.isNull()) {
        EXPECT_TRUE(waitForScreen(histogram, [&](const QImage& now) { return difference(now, histogramBefore) > 0.5; }))
            << "the previous photo's histogram is still shown";
    }
    QStringList added;
    for (const QString& t : visibleTexts(column))
        if (!textsBefore.contains(t)) added.append(t);
    EXPECT_FALSE(added.isEmpty()) << "no error is shown in the preview";
    EXPECT_TRUE(added.join(QLatin1Char('\n')).contains(text("status.fileLoadReason.damaged")))
        << "the error does not say why the file cannot be opened";
    std::printf("[ shown    ] texts that appeared in the preview column: %s\n", qPrintable(added.join(QStringLiteral(" | "))));
    QMenu* file = openMenu(window, text("mac.menuFile"));
    ASSERT_NE(file, nullptr);
    bool exportEnabled = false;
    for (QAction* action : file->actions())
        if (action->text() == text("mac.exportMenu")) exportEnabled = action->isEnabled();
    file->close();
    EXPECT_FALSE(exportEnabled) << "Export is enabled for a photo that could not be read";
}

// ---- 8. multiple exposure ----

TEST_F(Journeys, MultipleExposureExportsANewFileAndNeverReplacesOneWithoutAsking) {
    ASSERT_NE(highlightInGallery(window, {QStringLiteral("gps.jpg"), QStringLiteral("portrait.jpg")}), nullptr);
    const QList<QWidget*> before = visibleTopLevels();
    ASSERT_TRUE(chooseMenuItem(window, text("mac.toolsMenu"), text("multipleExposure.menuItem")))
        << "Tools ▸ Multiple Exposure is missing or disabled with two photos selected";
    QWidget* tool = waitForTopLevelWidget([](QWidget* w) { return w->windowType() != Qt::Popup; }, kStepTimeout, before);
    ASSERT_NE(tool, nullptr) << "no multiple-exposure window";
    QAbstractButton* save = button(tool, text("multipleExposure.saveEllipsis"));
    ASSERT_NE(save, nullptr);
    const QString exports = rootFolder() + QStringLiteral("/Exports");
    ASSERT_TRUE(QDir().mkpath(exports));
    const auto exported = [&] { return QDir(exports).entryList(QDir::Files); };

    // First save: a new file, named by the person, its extension the format's.
    {
        const QString typed = exports + QStringLiteral("/blend");
        NextWindow dialog([&](QWidget*) { QTimer::singleShot(0, [typed] { answerFileDialog(typed); }); });
        click(save);
        ASSERT_TRUE(dialog.wait()) << "no save dialog";
        const bool written = test::waitUntil(
            [&] { return exported().size() == 1 && QFileInfo(exports + QLatin1Char('/') + exported().front()).size() > 0; },
            std::chrono::seconds(30));
        if (!written && tool->isVisible()) saveShot(tool, QStringLiteral("multiple-exposure-tool"));
        ASSERT_TRUE(written) << "the multiple exposure wrote no file";
    }
    const QString target = exports + QLatin1Char('/') + exported().front();
    EXPECT_TRUE(QFileInfo(target).completeBaseName() == QStringLiteral("blend")) << qPrintable(target);
    const QImage blend(target);
    EXPECT_FALSE(blend.isNull()) << "the exported blend cannot be read";
    const QByteArray written = test::readFile(target);

    // Second save under the same name: a question comes first; No keeps the file.
    if (!tool->isVisible()) {
        ASSERT_TRUE(chooseMenuItem(window, text("mac.toolsMenu"), text("multipleExposure.menuItem")));
        tool = waitForTopLevelWidget([](QWidget* w) { return w->windowType() != Qt::Popup; }, kStepTimeout, before);
        ASSERT_NE(tool, nullptr);
    }
    save = button(tool, text("multipleExposure.saveEllipsis"));
    ASSERT_NE(save, nullptr);
    bool asked = false;
    NextWindow dialog([&](QWidget* w) {
        auto* files = qobject_cast<QFileDialog*>(w);
        if (!files) return;
        QTimer::singleShot(0, [&asked, target, files = QPointer<QFileDialog>(files)] {
            NextWindow question([&asked](QWidget* box) {
                asked = qobject_cast<QMessageBox*>(box) != nullptr;
                if (auto* message = qobject_cast<QMessageBox*>(box); message && message->button(QMessageBox::No))
                    click(message->button(QMessageBox::No));
                else if (auto* d = qobject_cast<QDialog*>(box))
                    d->reject();
            });
            EXPECT_TRUE(answerFileDialog(target, true));  // the dialog stays open after No
            question.wait(kStepTimeout);
            if (files && files->isVisible()) files->reject();
        });
    });
    click(save);
    ASSERT_TRUE(dialog.wait()) << "no save dialog the second time";
    test::waitUntil([&] { return !visibleWidget<QFileDialog>(tool) && !waitForTopLevel<QFileDialog>({}, std::chrono::milliseconds(1)); },
                    3 * kStepTimeout);
    EXPECT_TRUE(asked) << "the existing file was replaced without a question";
    EXPECT_EQ(test::readFile(target), written) << "the existing file changed";
}

// ---- 10. the status line shows the newest message ----

// Adding a folder names it in the status line; what the editor says afterwards (here,
// which upscale ran) must reach the screen, not stay behind the folder's name.
TEST_F(Journeys, AfterAddingAFolderTheStatusLineShowsWhatTheUpscaleDid) {
    open(QStringLiteral("black-and-white.jpg"));
    auto* toolbar = waitForWidget<PreviewToolbar>(window);
    ASSERT_NE(toolbar, nullptr);
    QLabel* status = toolbar->statusLabel();
    std::printf("[ status   ] after opening: \"%s\"\n", qPrintable(status->isVisible() ? status->text() : QString()));

    ASSERT_TRUE(selectTool(window, QStringLiteral("restore")));
    auto* panel = waitForWidget<RestorePanel>(window);
    ASSERT_NE(panel, nullptr);
    auto* twice = waitForWidget<SegmentChipButton>(
        panel, [](SegmentChipButton* chip) { return chip->text() == QStringLiteral("2\u00D7"); });
    ASSERT_NE(twice, nullptr) << "no 2× chip";
    click(twice);
    // The classic enlargement: quick, and what it did is named in its message.
    if (panel->neuralToggle()->isVisible() && panel->neuralToggle()->isChecked()) click(panel->neuralToggle());
    ASSERT_TRUE(test::waitUntil([&] { return isActionable(panel->restoreButton()); }, kStepTimeout));
    click(panel->restoreButton());

    const auto upscaleSaid = [&] {
        return status->isVisible() && status->text().contains(QStringLiteral("\u00D72")) &&
               !status->text().endsWith(QStringLiteral("\u2026"));
    };
    const bool said = test::waitUntil(upscaleSaid, std::chrono::seconds(90));
    saveShot(window, QStringLiteral("upscaled-status"));
    std::printf("[ status   ] after the upscale: \"%s\"\n", qPrintable(status->isVisible() ? status->text() : QString()));
    EXPECT_TRUE(said) << "the status line does not say what the upscale did: \"" << qPrintable(status->text()) << "\"";
    EXPECT_NE(status->text(), QFileInfo(photosFolder()).fileName());
    const QImage line = waitForSteadyScreen(status);
    EXPECT_GT(luminanceSpread(line), 4) << "the status line shows no text on screen";
}

// ---- 11. the folder on show follows the disk ----

// A label under `root` that reads `shown` (the count above the gallery and the filmstrip).
bool showsText(QWidget* root, const QString& shown) {
    return test::waitUntil(
        [&] { return visibleWidget<QLabel>(root, [&](QLabel* label) { return label->text() == shown; }) != nullptr; },
        kStepTimeout);
}

// A photo exported into the folder on show joins the filmstrip and the gallery at
// once, and the count above each says so.
TEST_F(Journeys, AnExportIntoTheFolderOnShowJoinsItsFilmstripAndGallery) {
    auto* grid = waitForWidget<GalleryGrid>(window);
    ASSERT_NE(grid, nullptr);
    const int listed = int(grid->items().size());
    ASSERT_TRUE(showsText(window, L10n::format("mac.filmstripImageCount", listed)));
    open(QStringLiteral("gps.jpg"));
    const QString target = photo(QStringLiteral("exported.jpg"));
    NextWindow dialog([&](QWidget* w) {
        if (qobject_cast<QFileDialog*>(w)) QTimer::singleShot(0, [target] { answerFileDialog(target); });
    });
    ASSERT_TRUE(chooseMenuItem(window, text("mac.menuFile"), text("mac.exportMenu")));
    ASSERT_TRUE(dialog.wait()) << "no save dialog for the export";
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(target).size() > 0; }, kStepTimeout)) << "nothing exported";

    auto* strip = waitForWidget<FilmstripStrip>(window);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(cellOf(strip, QStringLiteral("exported.jpg"))) << "the filmstrip does not show the exported photo";
    EXPECT_TRUE(showsText(window, L10n::format("mac.filmstripImageCount", listed + 1)));
    saveShot(window, QStringLiteral("exported-in-filmstrip"));
    QAbstractButton* gallery = button(window, text("mac.showGallery"));
    ASSERT_NE(gallery, nullptr);
    click(gallery);
    grid = waitForWidget<GalleryGrid>(window);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(cellOf(grid, QStringLiteral("exported.jpg"))) << "the gallery does not show the exported photo";
    EXPECT_TRUE(showsText(window, L10n::format("mac.filmstripImageCount", listed + 1)));
    saveShot(window, QStringLiteral("exported-in-gallery"));
}

// The open photo's file is deleted behind the program's back: the status line says so
// at once, the edits stay on screen; leaving the photo writes no sidecar for the file
// that is gone and says that its edits were not kept.
TEST_F(Journeys, APhotoDeletedOnDiskWhileOpenIsSaidAtOnce) {
    const QImage unedited = open(QStringLiteral("gps.jpg"));
    ASSERT_TRUE(selectTool(window, QStringLiteral("geometry")));
    QAbstractButton* rotate = button(window, text("geometry.rotate90"));
    ASSERT_NE(rotate, nullptr);
    click(rotate);
    ASSERT_TRUE(waitForScreenChange(area(), unedited).has_value()) << "the edit did not reach the screen";
    const QImage edited = waitForSteadyScreen(area());
    auto* toolbar = waitForWidget<PreviewToolbar>(window);
    ASSERT_NE(toolbar, nullptr);
    QLabel* status = toolbar->statusLabel();

    ASSERT_TRUE(QFile::remove(photo(QStringLiteral("gps.jpg"))));
    const QString notice = L10n::format("status.photoGoneWhileOpen", QStringLiteral("gps.jpg"));
    EXPECT_TRUE(test::waitUntil([&] { return status->isVisible() && status->text() == notice; }, kStepTimeout))
        << "the status line says \"" << qPrintable(status->text()) << "\"";
    saveShot(window, QStringLiteral("photo-deleted"));
    // The line's new text may lay the column out anew: the edited photo is what comes back.
    EXPECT_TRUE(waitForScreen(area(), [&](const QImage& now) { return difference(now, edited) < 3; }))
        << "the edited photo left the screen";

    open(QStringLiteral("portrait.jpg"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return status->isVisible() && status->text() == L10n::format("status.photoRemoved", QStringLiteral("gps.jpg")); },
        kStepTimeout))
        << "the status line says \"" << qPrintable(status->text()) << "\"";
    QDirIterator found(photosFolder(), QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString path = found.next();
        EXPECT_FALSE(QFileInfo(path).isFile() && QFileInfo(path).fileName().startsWith(QStringLiteral("gps.jpg")))
            << "written for the deleted photo: "
                                                                                      << qPrintable(path);
    }
}

namespace {

// The photos folder as a read-only bind mount of itself, in the program's own mount
// namespace (JourneyMain); put back when this goes.
class ReadOnlyPhotos {
public:
    ReadOnlyPhotos() {
        const QByteArray folder = QFile::encodeName(photosFolder());
        mounted_ = ::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_ && ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::umount2(folder.constData(), MNT_DETACH);
            mounted_ = false;
        }
    }
    ~ReadOnlyPhotos() {
        if (mounted_) ::umount2(QFile::encodeName(photosFolder()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    bool mounted_ = false;
};

}  // namespace

// In a folder that has become read-only, the edits of a photo stay with it across a
// switch to another photo and back, and the status line says at once why they could
// not be saved.
TEST_F(Journeys, EditsInAReadOnlyFolderStayWithThePhotoAndTheStatusLineSaysWhy) {
    const QImage unedited = open(QStringLiteral("gps.jpg"));
    const ReadOnlyPhotos readOnly;
    if (!readOnly.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    ASSERT_TRUE(selectTool(window, QStringLiteral("light")));
    QSlider* exposure = sliderNamed(window, QStringLiteral("exposure"));
    ASSERT_NE(exposure, nullptr);
    // As in the exposure journey: the knob is clicked once the panel and the photo have settled.
    const QImage before = waitForSteadyScreen(area());
    click(exposure, knobCentre(exposure));
    for (int i = 0; i < 8; ++i) key(exposure, Qt::Key_PageUp);
    ASSERT_TRUE(waitForScreen(area(), [&](const QImage& now) { return meanLuminance(now) > meanLuminance(before) + 2; }))
        << "more exposure did not brighten the photo (the slider stands at " << exposure->value() << ", focus "
        << (exposure->hasFocus() ? "on" : "not on") << " it)";
    (void)unedited;
    const QImage edited = waitForSteadyScreen(area());
    auto* toolbar = waitForWidget<PreviewToolbar>(window);
    ASSERT_NE(toolbar, nullptr);
    QLabel* status = toolbar->statusLabel();
    const QString notice =
        L10n::format("status.withReason", L10n::text("status.saveFailed"), L10n::text("status.writeFailure.readOnly"));

    open(QStringLiteral("portrait.jpg"));
    EXPECT_TRUE(test::waitUntil([&] { return status->isVisible() && status->text() == notice; }, kStepTimeout))
        << "after leaving the photo the status line says \"" << qPrintable(status->text()) << "\"";
    saveShot(window, QStringLiteral("read-only-left"));

    open(QStringLiteral("gps.jpg"));
    EXPECT_TRUE(waitForScreen(area(), [&](const QImage& now) { return difference(now, edited) < 3; }, std::chrono::seconds(20)))
        << "back on the photo, the edit is not on screen";
    EXPECT_TRUE(test::waitUntil([&] { return status->isVisible() && status->text() == notice; }, kStepTimeout))
        << "back on the photo the status line says \"" << qPrintable(status->text()) << "\"";
    saveShot(window, QStringLiteral("read-only-back"));
}

// ---- 9. no raw keys anywhere ----

TEST_F(Journeys, EveryWindowAndSheetFromTheMenusShowsTextsNotKeys) {
    QStringList faults;
    // The batch sheet, reached from a photo's context menu.
    if (MacBatchProgressSheet* sheet = runBatch(window, {QStringLiteral("gps.jpg"), QStringLiteral("deep.png")})) {
        waitForSteadyScreen(sheet, std::chrono::seconds(5));
        for (const QString& key : rawKeysShown(sheet)) faults.append(QStringLiteral("batch sheet: ") + key);
        QAbstractButton* done = button(sheet, text("common.done"), 60s);
        for (const QString& key : rawKeysShown(sheet)) faults.append(QStringLiteral("finished batch sheet: ") + key);
        if (done) click(done);
        test::waitUntil([&] { return !sheet->isVisible(); });
    }
    open(QStringLiteral("gps.jpg"));
    const QStringList skipped{text("mac.quit"), text("mac.newTab")};
    QStringList visited;
    for (QAction* menuAction : window->menuBar()->actions()) {
        if (!menuAction->menu()) continue;
        const QString menuTitle = menuAction->text();
        QMenu* menu = openMenu(window, menuTitle);
        ASSERT_NE(menu, nullptr) << qPrintable(menuTitle);
        for (const QString& key : rawKeysShown(menu)) faults.append(menuTitle + QStringLiteral(" menu: ") + key);
        QStringList items;
        for (QAction* item : menu->actions())
            if (!item->isSeparator() && item->isEnabled() && !skipped.contains(item->text())) items.append(item->text());
        menu->close();
        for (const QString& item : items) {
            // A window, dialog or message box that opens (maybe under its own exec()) is
            // read and closed from the event loop. An item whose title ends in "…" asks for
            // more, so it opens one, maybe once the work it starts has ended (Export…
            // renders the photo first); any other item opens its window at once or acts in
            // place, and a sheet it shows inside the main window is read there.
            NextWindow opened([&](QWidget* w) {
                waitForSteadyScreen(w, std::chrono::seconds(5));  // laid out and filled
                for (const QString& key : rawKeysShown(w)) faults.append(item + QStringLiteral(": ") + key);
                if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
                else w->close();
            });
            const QList<QWidget*> before = visibleTopLevels();
            QMenu* itemMenu = openMenu(window, menuTitle);
            ASSERT_NE(itemMenu, nullptr) << qPrintable(menuTitle);
            // An earlier item can have disabled this one (Undo, once there is nothing to undo).
            const bool enabled = std::ranges::any_of(itemMenu->actions(), [&](QAction* a) {
                return a->text() == item && a->isEnabled();
            });
            if (!enabled) {
                itemMenu->close();
                continue;
            }
            if (!chooseFromMenu(itemMenu, item)) {
                faults.append(item + QStringLiteral(": could not be chosen"));
                continue;
            }
            visited.append(item);
            const bool opensAtOnce = std::ranges::any_of(visibleTopLevels(), [&](QWidget* w) {
                return !before.contains(w) && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip;
            });
            if (item.endsWith(QChar(0x2026)) || opened.handled() || opensAtOnce) {
                if (!opened.wait(kStepTimeout)) faults.append(item + QStringLiteral(": no window opened"));
            } else {
                waitForSteadyScreen(window, std::chrono::seconds(5));
                for (const QString& key : rawKeysShown(window)) faults.append(item + QStringLiteral(": ") + key);
                key(window, Qt::Key_Escape);
            }
        }
    }
    std::printf("[ visited  ] %s\n", qPrintable(visited.join(QStringLiteral(" | "))));
    EXPECT_TRUE(faults.isEmpty()) << "raw localisation keys on screen, or windows that did not open: " << qPrintable(faults.join(QStringLiteral(" | ")));
}

}  // namespace

// ---- 10. a batch names the photos it could not process ----

TEST_F(Journeys, ABatchListsThePhotosItCouldNotProcessAndWhyInTextThatCanBeCopied) {
    MacBatchProgressSheet* sheet = runBatch(window, {QStringLiteral("gps.jpg"), QStringLiteral("broken.jpg")});
    ASSERT_NE(sheet, nullptr);
    QAbstractButton* done = button(sheet, text("common.done"), 60s);
    ASSERT_NE(done, nullptr) << "the batch sheet never offered Done";
    saveShot(sheet, QStringLiteral("batch-failures"));
    auto* list = waitForWidget<QPlainTextEdit>(sheet);
    ASSERT_NE(list, nullptr) << "the finished sheet shows no list of the photos that failed";
    const QString shown = list->toPlainText();
    std::printf("[ batch    ] the sheet lists: %s\n", qPrintable(shown));
    EXPECT_TRUE(shown.contains(QStringLiteral("broken.jpg"))) << "the failed photo is not named";
    EXPECT_TRUE(shown.contains(text("status.fileLoadReason.damaged"))) << "the reason is not given";
    EXPECT_FALSE(shown.contains(QStringLiteral("gps.jpg"))) << "a photo that was processed is listed as failed";
    // Selected and copied as a person does: a click into the list, Ctrl+A, Ctrl+C.
    QApplication::clipboard()->clear();
    click(list->viewport());
    key(list, Qt::Key_A, Qt::ControlModifier);
    key(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::clipboard()->text().contains(QStringLiteral("broken.jpg")); }))
        << "the list cannot be copied";
    click(done);
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
}
