/*
 * Drives the application's real windows for the journeys: it prepares a home with sample photos,
 * finds widgets, sends them mouse and key input, and reads pixels and texts back. Most steps poll
 * for a state with a time limit before or after the input, since windows, menus and folder
 * listings appear in their own time. Failure comes back as null, an empty optional or false, often
 * with a recorded test failure that names the cause. The home has to be prepared before the
 * application object exists, and the folder given then is the base of the photo paths.
 */
#include "Journeys/JourneySupport.h"

#include "Model/ProfileStore.h"
#include "Platform/AppInfo.h"
#include "Platform/L10n.h"
#include "Platform/UserDefaults.h"
#include "Support/GifBmpFiles.h"
#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"
#include "Views/Editor/ZoomablePreview.h"
#include "Views/MainWindow/GalleryGrid.h"
#include "Views/MainWindow/FilmstripStrip.h"
#include "Views/MainWindow/PreviewImageContent.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QAbstractItemView>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>

namespace quill::journey {
namespace {

// Made on first use and filled when the home is prepared; until then the photo paths have an empty
// base.
QString& root() {
    static QString path;
    return path;
}

// Takes out the ampersands that mark a menu letter, so "&File" and "File" compare as equal.
QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// A grey picture with some structure: rings about the centre over a gradient.
Bitmap greyPicture(int width, int height) {
    Bitmap image = *Bitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const double r = std::hypot(x - width / 2.0, y - height / 2.0);
            // The sum runs from about 40 - 60 = -20 at the left edge to 40 + 120 + 60 = 220 at the
            // right, so the clamp below is needed for the dark end.
            const int v = int(40 + 120.0 * x / width + 60 * std::sin(r / 12));
            p[0] = p[1] = p[2] = std::uint8_t(std::clamp(v, 0, 255));
            p[3] = 255;
        }
    }
    return image;
}

// Soft colour fields, cheap to encode at any size.
Bitmap colourPicture(int width, int height, int alphaFalloff = 0) {
    Bitmap image = *Bitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < width; ++x, p += 4) {
            // Integer arithmetic keeps this within a byte: for a width of 480 it goes from 60 to
            // 60 + 150 * 479 / 480 = 209.
            p[0] = std::uint8_t(60 + 150 * x / width);
            p[1] = std::uint8_t(50 + 120 * y / height);
            p[2] = std::uint8_t(90 + 80 * ((x / 64 + y / 64) % 2));
            // The falloff is only a switch. When it is set, alpha sinks from 255 at the left to 1
            // in the last column of a picture 320 wide.
            p[3] = alphaFalloff ? std::uint8_t(255 - 255 * x / width) : 255;
        }
    }
    return image;
}

// Each file stands for one case, such as a grey photo, a position in the metadata, a cut file,
// transparency or a large size. A missing portrait is reported, but the other files are still
// written.
void writePhotos(const QString& folder) {
    QDir().mkpath(folder);
    const QString face = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/messi5.jpg");
    if (!QFile::copy(face, folder + QStringLiteral("/portrait.jpg")))
        std::fprintf(stderr, "journeys: %s is missing (Debian's opencv-doc)\n", qPrintable(face));
    test::writeFixture(folder + QStringLiteral("/black-and-white.jpg"), test::makeJpeg(greyPicture(640, 480)));
    test::writeFixture(folder + QStringLiteral("/deep.png"), test::makeDeepPng(320, 240));
    // The coordinates are written as fractions of degrees, minutes and seconds: 2400/100 means 24
    // seconds.
    test::writeFixture(folder + QStringLiteral("/gps.jpg"),
                       test::makeJpeg(colourPicture(480, 360), {{"Exif.GPSInfo.GPSLatitudeRef", "N"},
                                                                {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 2400/100"},
                                                                {"Exif.GPSInfo.GPSLongitudeRef", "E"},
                                                                {"Exif.GPSInfo.GPSLongitude", "2/1 17/1 4000/100"}}));
    // The first 180 bytes begin like a JPEG but break off long before the picture is complete.
    test::writeFixture(folder + QStringLiteral("/broken.jpg"), test::makeJpeg(colourPicture(320, 240)).left(180));
    test::writeFixture(folder + QStringLiteral("/transparent.png"), test::makePng(colourPicture(320, 240, 1)));
    test::writeFixture(folder + QStringLiteral("/large.jpg"), test::makeJpeg(colourPicture(4000, 3000), {}, 85));
    // GIF and BMP, read by Qt's reader of each behind the decoders' rule, and a GIF of
    // one pixel whose codes would decode 800 million: refused before it is decoded.
    const auto ramp = [](int x, int y) { return (x + y) / 3 & 0xFF; };
    // The index wraps at 256: in the far corner (479 + 359) / 3 = 279 becomes 23.
    test::writeFixture(folder + QStringLiteral("/scan.gif"), test::gifOfIndices(480, 360, ramp));
    test::writeFixture(folder + QStringLiteral("/scan.bmp"), test::bmpOfRuns(480, 360, test::rle8Rows(480, 360, ramp)));
    test::writeFixture(folder + QStringLiteral("/codes.gif"), test::gifOfLongestStrings(1, 1, 200000));
}

// The first item with the title wins. The action is handed out even when it is disabled; the
// caller decides whether it will do.
std::optional<QRect> itemRect(QMenu* menu, const QString& title, QAction** found) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || plain(action->text()) != plain(title)) continue;
        *found = action;
        return menu->actionGeometry(action);
    }
    return std::nullopt;
}

}  // namespace

QString rootFolder() { return root(); }
QString photosFolder() { return root() + QStringLiteral("/Photos"); }
QString photo(const QString& name) { return photosFolder() + QLatin1Char('/') + name; }

// Leaves out broken.jpg and codes.gif, which are there to be refused.
QStringList readablePhotoNames() {
    return {QStringLiteral("black-and-white.jpg"), QStringLiteral("deep.png"),     QStringLiteral("gps.jpg"),
            QStringLiteral("large.jpg"),           QStringLiteral("portrait.jpg"), QStringLiteral("transparent.png"),
            QStringLiteral("scan.gif"),            QStringLiteral("scan.bmp")};
}

// Must run before the application object is built, because Qt reads some of these variables as it
// starts. It can run again on the same folder, as a helper process does.
void prepareHome(const QString& folder) {
    root() = folder;
    // Creates the folder before naming it in the environment, so each variable points to something
    // that exists.
    const auto point = [&](const char* variable, const QString& sub) {
        QDir().mkpath(folder + sub);
        qputenv(variable, QFile::encodeName(folder + sub));
    };
    point("HOME", QStringLiteral("/home"));
    point("XDG_CONFIG_HOME", QStringLiteral("/home/.config"));
    point("XDG_DATA_HOME", QStringLiteral("/home/.local/share"));
    point("XDG_CACHE_HOME", QStringLiteral("/home/.cache"));
    point("XDG_STATE_HOME", QStringLiteral("/home/.local/state"));
    point("XDG_RUNTIME_DIR", QStringLiteral("/runtime"));
    point("TMPDIR", QStringLiteral("/tmp"));
    // The runtime folder has to belong to its owner alone, as the XDG rules ask.
    QFile::setPermissions(folder + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner);
    // Qt's own file dialogs, whatever desktop the machine runs.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    // Photos already there are kept, so a second process on the same home finds them as the first
    // one left them.
    if (!QFileInfo::exists(photosFolder())) writePhotos(photosFolder());
}

void seedBatchProfile() {
    const QString folder = AppInfo::folderName();
    // The config location follows the environment, so the home must have been prepared. The
    // folder's name serves twice, as folder and as file name.
    UserDefaults store(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                       folder + QLatin1Char('/') + folder + QStringLiteral(".json"));
    ProfileStore profiles(store);
    const QString name = QString::fromLatin1(kBatchProfileName);
    // On a second start in the same home the profile is already stored; adding it again under a
    // fresh id would give two of the same name.
    for (const EditProfile& p : profiles.profiles())
        if (p.name == name) return;
    EditProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = name;
    profile.copiesOnly = true;
    profile.destination = ProfileDestination::besideOriginal;
    profile.naming = ProfileNamingStyle::prefix;
    profile.namingPrefix = QStringLiteral("copy-");
    profile.outputFormat = ProfileOutputFormat::jpeg;
    profiles.upsert(profile);
    // The application reads the file through a store of its own, so the profile must be on disk
    // before the shell starts.
    if (!store.sync()) std::fprintf(stderr, "journeys: the profile could not be stored\n");
}

// ---- windows and widgets ----

QList<QWidget*> visibleTopLevels() {
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) shown.append(w);
    return shown;
}

QMainWindow* mainWindow() {
    for (QWidget* w : visibleTopLevels())
        if (auto* frame = qobject_cast<QMainWindow*>(w)) return frame;
    return nullptr;
}

// Waits first for the window to be on the screen and then for it to be active. The failures do not
// end the test, and the result can be null, so the caller has to check it.
QMainWindow* waitForMainWindow() {
    QMainWindow* window = nullptr;
    const bool shown = test::waitUntil(
        [&] {
            window = mainWindow();
            return window && window->windowHandle() && window->windowHandle()->isExposed();
        },
        30s);
    EXPECT_TRUE(shown) << "no main window appeared";
    if (window) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(focusBack(window));
    }
    return window;
}

// Activation is only a request to the window system, so the answer is waited for.
bool focusBack(QWidget* window) {
    if (!window) return false;
    window->activateWindow();
    return test::waitUntil([&] { return QApplication::activeWindow() == window; }, kStepTimeout);
}

// Visible and enabled is not enough for a click: the window must be on the screen and part of the
// widget must lie within it.
bool isActionable(QWidget* widget) {
    if (!widget || !widget->isVisible() || !widget->isEnabled()) return false;
    const QWindow* handle = widget->window()->windowHandle();
    if (!handle || !handle->isExposed()) return false;
    // Laid out: some of it lies inside each of its parents, up to the window (children
    // covering it, as a scroll area's viewport covers the area, do not count).
    QRect shown = widget->rect();
    // At each step the rectangle is moved into the parent's coordinates and cut to the parent. A
    // widget 30 high at y = 500 in a parent 400 high leaves nothing, so it does not count.
    for (QWidget* w = widget; !shown.isEmpty() && !w->isWindow(); w = w->parentWidget())
        shown = shown.translated(w->pos()) & w->parentWidget()->rect();
    return !shown.isEmpty();
}

// The root may be destroyed while this waits, so it is watched through a guarded pointer; the
// result is then null, not a stale widget.
QWidget* waitForActionable(QWidget* root, const std::function<bool(QWidget*)>& accept,
                           std::chrono::milliseconds timeout) {
    const QPointer<QWidget> watched = root;
    QWidget* found = nullptr;
    test::waitUntil(
        [&] {
            // True here only ends the wait early; the last line turns a vanished root into null.
            if (!watched) return true;
            found = visibleWidget<QWidget>(watched, [&](QWidget* w) { return isActionable(w) && accept(w); });
            return found != nullptr;
        },
        timeout);
    return watched ? found : nullptr;
}

QWidget* byName(QWidget* root, const QString& objectName, std::chrono::milliseconds timeout) {
    return waitForActionable(root, [&](QWidget* w) { return w->objectName() == objectName; }, timeout);
}

QAbstractButton* button(QWidget* root, const QString& label, std::chrono::milliseconds timeout) {
    const QString wanted = plain(label);
    return waitForWidget<QAbstractButton>(
        root,
        [&](QAbstractButton* b) {
            // Buttons that show only an icon are found by their tooltip or accessible name. The
            // ampersands are removed from the button's text and from the wanted label, not from
            // the other two.
            return plain(b->text()) == wanted || b->toolTip() == wanted || b->accessibleName() == wanted;
        },
        timeout);
}

// Windows in the exception list are passed over, so a caller can wait for a new window while
// similar ones are open.
QWidget* waitForTopLevelWidget(const std::function<bool(QWidget*)>& accept, std::chrono::milliseconds timeout,
                               const QList<QWidget*>& except) {
    QWidget* found = nullptr;
    test::waitUntil(
        [&] {
            for (QWidget* w : visibleTopLevels())
                if (!except.contains(w) && accept(w)) return (found = w) != nullptr;
            return false;
        },
        timeout);
    return found;
}

// The limit of 16 keeps a popup that will not close, or that keeps coming back, from holding the
// journey for ever; the last line tells whether one is left.
bool closePopups() {
    // Each close takes the popup out of the application's popup stack at once.
    for (int open = 0; open < 16; ++open) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) return true;
        popup->close();
    }
    return !QApplication::activePopupWidget();
}

QString text(const char* key) { return L10n::text(key); }

// ---- input ----

static QPoint centreOr(QWidget* widget, std::optional<QPoint> at) { return at ? *at : widget->rect().center(); }

// Sent straight to the widget in its own coordinates, without a way through the window system;
// with no point given, the centre is used.
void click(QWidget* widget, std::optional<QPoint> at, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(widget, Qt::LeftButton, modifiers, centreOr(widget, at));
}

// A plain click comes first at the same point, as a person's first press reaches the widget before
// the double click does.
void doubleClick(QWidget* widget, std::optional<QPoint> at) {
    const QPoint point = centreOr(widget, at);
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, point);
}

void rightClick(QWidget* widget, std::optional<QPoint> at) {
    // Through the window system, which turns a right press into a context-menu request.
    QWidget* window = widget->window();
    // The event goes to the window's handle, so the point is converted from the widget's
    // coordinates to the window's.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, widget->mapTo(window, centreOr(widget, at)));
}

// Moves in eight steps so that the widget sees a movement and not just its two ends: from 0 to 80
// it passes 10, 20 and so on, and the last step lands on the end point before the release.
void drag(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(widget, from + (to - from) * i / steps);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

void key(QWidget* widget, Qt::Key pressed, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(widget, pressed, modifiers);
}

// Selects and deletes what the field holds before typing, so the new text replaces the old.
void typeInto(QWidget* field, const QString& typed) {
    field->setFocus(Qt::MouseFocusReason);
    click(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, typed);
}

bool pasteInto(QLineEdit* field, const QString& text) {
    // Pasted in one piece, as a person pastes a path: a file dialog completing each typed
    // character against a folder it is still reading can select names into the field meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt selects everything again before pasting, so a half-changed text from the
        // last attempt is replaced. The clipboard's former content is lost.
        QGuiApplication::clipboard()->setText(text);
        field->setFocus(Qt::MouseFocusReason);
        click(field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        if (test::waitUntil([&] { return field->text() == text; }, 2s)) return true;
    }
    return false;
}

QMenu* openMenu(QMainWindow* window, const QString& menuTitle) {
    QMenuBar* bar = window->menuBar();
    for (QAction* action : bar->actions()) {
        if (plain(action->text()) != plain(menuTitle) || !action->menu()) continue;
        QMenu* menu = action->menu();
        if (!isActionable(bar)) test::waitUntil([&] { return isActionable(bar); }, kStepTimeout);
        // A menu that is already open is not clicked, since a second click on its title would
        // close it.
        if (!menu->isVisible()) click(bar, bar->actionGeometry(action).center());
        if (!test::waitUntil([&] { return isActionable(menu); }, kStepTimeout)) return nullptr;
        return menu;
    }
    return nullptr;
}

namespace {

// Waits until the exposed menu shows the item titled `title`, enabled (and, with
// `submenu`, opening a submenu); its rectangle in the menu, none on timeout.
std::optional<QRect> waitForItem(QMenu* menu, const QString& title, bool submenu, QAction** found) {
    std::optional<QRect> rect;
    test::waitUntil(
        [&] {
            // Looked up anew at each poll, because a menu can fill or enable its items after it
            // has opened.
            rect = isActionable(menu) ? itemRect(menu, title, found) : std::nullopt;
            // A disabled item, one with no area yet, or one without the submenu asked for counts
            // as not there, and the wait goes on.
            if (rect && (!(*found)->isEnabled() || rect->isEmpty() || (submenu && !(*found)->menu()))) rect.reset();
            return rect.has_value();
        },
        kStepTimeout);
    return rect;
}

}  // namespace

// True means that the item was found enabled and was clicked. Whether the menu closed in time does
// not change the result.
bool chooseFromMenu(QMenu* menu, const QString& itemTitle) {
    QAction* action = nullptr;
    const std::optional<QRect> rect = waitForItem(menu, itemTitle, false, &action);
    if (!rect) {
        // An open popup would take the input meant for the next step, so it is closed before
        // giving up.
        menu->close();
        return false;
    }
    QTest::mouseMove(menu, rect->center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, rect->center());
    test::waitUntil([&] { return !menu->isVisible(); }, kStepTimeout);
    return true;
}

QMenu* openSubmenu(QMenu* menu, const QString& itemTitle) {
    QAction* action = nullptr;
    const std::optional<QRect> rect = waitForItem(menu, itemTitle, true, &action);
    QMenu* submenu = rect ? action->menu() : nullptr;
    if (submenu) {
        QTest::mouseMove(menu, rect->center());
        // The pointer resting on the item may already have opened the submenu; it is clicked only
        // when that has not happened.
        if (!submenu->isVisible()) QTest::mouseClick(menu, Qt::LeftButton, {}, rect->center());
        if (!test::waitUntil([&] { return isActionable(submenu); }, kStepTimeout)) submenu = nullptr;
    }
    // Reached when the item is missing or its submenu never opened; the parent menu does not stay
    // open behind a failed step.
    if (!submenu) menu->close();
    return submenu;
}

bool chooseMenuItem(QMainWindow* window, const QString& menuTitle, const QString& itemTitle) {
    QMenu* menu = openMenu(window, menuTitle);
    return menu && chooseFromMenu(menu, itemTitle);
}

bool chooseComboItem(QComboBox* combo, const QString& item) {
    const int index = combo->findText(item);
    if (index < 0) return false;
    // An item that is already current needs no input, so nothing is opened or changed.
    if (combo->currentIndex() == index) return true;
    if (!test::waitUntil([&] { return isActionable(combo); }, kStepTimeout)) return false;
    click(combo);
    QAbstractItemView* list = combo->view();
    if (!test::waitUntil([&] { return isActionable(list); }, kStepTimeout)) return false;
    // In the open list: arrow keys to the item, Return to take it.
    const int steps = index - list->currentIndex().row();
    // The difference gives both direction and count: from row 2 to row 5 it is 3 and Down is
    // pressed three times, from 5 to 2 it is -3 and Up is pressed three times.
    for (int i = 0; i < std::abs(steps); ++i) QTest::keyClick(list, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    return test::waitUntil([&] { return !list->isVisible() && combo->currentIndex() == index; }, kStepTimeout);
}

// Must be built before the action that opens the window, since windows visible now are left out. A
// timer looks for the new one, so the handler can also run while a modal dialog keeps its own
// event loop going and the caller's next line is not reached.
NextWindow::NextWindow(std::function<void(QWidget*)> handle)
    : before_(visibleTopLevels()), handle_(std::move(handle)), timer_(new QTimer) {
    timer_->setInterval(20);
    QObject::connect(timer_, &QTimer::timeout, [this] {
        for (QWidget* w : visibleTopLevels()) {
            // Menus and tooltips are the way there, not what opens.
            const Qt::WindowType type = w->windowType();
            if (type == Qt::Popup || type == Qt::ToolTip) continue;
            // A window not yet on the screen is passed over for now and looked at again 20 ms
            // later.
            if (before_.contains(w) || !w->windowHandle() || !w->windowHandle()->isExposed()) continue;
            // Stopped before the handler runs, because the handler may turn the event loop itself
            // and would otherwise be called again for the same window.
            timer_->stop();
            handle_(w);
            // Set after the handler returns, so a wait ends only when its work is done.
            handled_ = true;
            return;
        }
    });
    timer_->start();
}

// Deleting the timer also ends its connection, so the callback cannot run on a destroyed object.
NextWindow::~NextWindow() { delete timer_; }

bool NextWindow::wait(std::chrono::milliseconds timeout) const {
    return test::waitUntil([this] { return handled_; }, timeout);
}

// ---- file dialogs ----

namespace {

// The message boxes shown while it lives, seen as they show (however briefly: a handler of
// the caller's may answer one before any poll of the screen would see it).
class QuestionsShown final : public QObject {
public:
    QuestionsShown() { QCoreApplication::instance()->installEventFilter(this); }
    ~QuestionsShown() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Whether one showed and every one shown is gone.
    bool answered() const {
        // With no box seen yet the answer is no, so a wait cannot end before the question appears.
        // A destroyed box reads as null and counts as gone.
        return !boxes_.isEmpty() &&
               std::none_of(boxes_.begin(), boxes_.end(), [](const QPointer<QMessageBox>& b) { return b && b->isVisible(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) boxes_.append(box);
        // False lets each event go on to its receiver; the filter only watches.
        return false;
    }

private:
    QList<QPointer<QMessageBox>> boxes_;
};

}  // namespace

// Pastes the path, closes the completions, presses the accept button and waits for the outcome.
// True means the dialog closed or, with a question expected, that the question was answered, in
// which case the dialog may still be open.
bool answerFileDialog(const QString& path, bool questionExpected) {
    auto* dialog = waitForTopLevel<QFileDialog>();
    if (!dialog) {
        ADD_FAILURE() << "no file dialog of Qt's own appeared";
        return false;
    }
    // This is the object name Qt gives the name field of its own dialog, so a dialog drawn by the
    // desktop would not be found.
    auto* field = waitForWidget<QLineEdit>(dialog, [](QLineEdit* edit) {
        return edit->objectName() == QStringLiteral("fileNameEdit");
    });
    if (!field) {
        ADD_FAILURE() << "the file dialog shows no file name field";
        return false;
    }
    if (!pasteInto(field, path)) {
        ADD_FAILURE() << "the file dialog's name field holds " << qPrintable(field->text()) << ", not " << qPrintable(path);
        return false;
    }
    // The name field's list of completions opens whenever the dialog's reading of a folder
    // comes in after the paste (on a busy machine, often). A person's press on the accept
    // button closes it first; the journey's click goes to the button itself, so it closes
    // it as that press would. Left open, the list outlives the dialog, and the main window
    // is never made active again: activations arriving while a popup is open are ignored.
    if (!closePopups() || field->text() != path) {
        ADD_FAILURE() << "the file dialog's completions stay open or changed the name to " << qPrintable(field->text());
        return false;
    }
    // What the dialog answered, for the report when a journey goes wrong after it.
    auto answer = std::make_shared<QString>();
    // The text is shared with the callback, which reads the dialog and its field when the dialog
    // finishes; afterwards the dialog may be gone, but the text remains.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [answer, dialog, field](int result) {
        *answer = QStringLiteral("result %1, field %2, chosen %3")
                      .arg(result)
                      .arg(field->text(), dialog->selectedFiles().join(QLatin1Char(',')));
    });
    // What the dialog offers to confirm with: Open, Save or Choose, once the name enables it.
    QAbstractButton* accept = waitForWidget<QAbstractButton>(dialog, [](QAbstractButton* b) {
        // The role is compared and not the label, because the label changes with the dialog's
        // purpose.
        auto* box = qobject_cast<QDialogButtonBox*>(b->parentWidget());
        return box && box->buttonRole(b) == QDialogButtonBox::AcceptRole;
    });
    // A question the dialog asks on accepting (a file of that name exists) is not what the
    // caller expected: it is reported and answered No, so the dialog stays.
    // An expected question is the caller's to answer; once it is gone, the dialog is done
    // with the name whether it closed (Yes) or stays (No).
    const QuestionsShown asked;
    // Lives until the function ends, so it covers the whole wait after the click. It stays empty
    // when the caller means to answer the question.
    std::optional<NextWindow> question;
    if (!questionExpected) question.emplace([path](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        ADD_FAILURE() << "saving as " << qPrintable(path) << ", the dialog asked: "
                      << qPrintable(visibleTexts(box).join(QStringLiteral(" | ")));
        if (message && message->button(QMessageBox::No)) click(message->button(QMessageBox::No));
        else if (auto* d = qobject_cast<QDialog*>(box)) d->reject();
    });
    // Without a usable accept button, Return in the name field confirms instead.
    if (accept) click(accept);
    else key(field, Qt::Key_Return);
    // The dialog may be deleted as it closes, so a null pointer counts as closed just as a hidden
    // dialog does.
    QPointer<QFileDialog> watched = dialog;
    const auto closed = [&] { return !watched || !watched->isVisible(); };
    const auto answered = [&] { return questionExpected && asked.answered(); };
    const bool done = test::waitUntil([&] { return closed() || answered(); }, kStepTimeout);
    // Taken while the dialog is still up, so the picture shows what kept it there.
    if (!done) saveShot(dialog, QStringLiteral("file-dialog-stayed"));
    std::printf("[ dialog   ] typed %s; %s\n", qPrintable(path),
                qPrintable(closed() ? *answer : QStringLiteral("open after its question")));
    // Back to the window the dialog was over, unless another dialog took its place.
    if (closed() && !QApplication::activeModalWidget() && !focusBack(mainWindow())) {
        ADD_FAILURE() << "the main window did not become active again after the file dialog closed";
        return false;
    }
    return done;
}

bool cancelFileDialog() {
    auto* dialog = waitForTopLevel<QFileDialog>();
    if (!dialog) return false;
    if (!test::waitUntil([&] { return isActionable(dialog); }, kStepTimeout)) return false;
    // A completion list left open would keep the main window from becoming active after the dialog
    // closes.
    if (!closePopups()) return false;
    key(dialog, Qt::Key_Escape);
    QPointer<QFileDialog> watched = dialog;
    const bool closed = test::waitUntil([&] { return !watched || !watched->isVisible(); }, kStepTimeout);
    // With another modal dialog still open the main window cannot take the focus, so it is not
    // asked to.
    if (closed && !QApplication::activeModalWidget() && !focusBack(mainWindow())) {
        ADD_FAILURE() << "the main window did not become active again after the file dialog closed";
        return false;
    }
    return closed;
}

// ---- the screen ----

QImage screenPixels(QWidget* widget) {
    QWidget* window = widget->window();
    QScreen* screen = window->screen();
    // The screen is asked for a part of the window, so the widget's corner is needed in window
    // coordinates.
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return screen->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The weights add up to 1, so the result lies between 0 and 255; a picture of pure green gives
// 0.7152 * 255, about 182. A null image counts as black.
double meanLuminance(const QImage& image) {
    if (image.isNull()) return 0;
    double sum = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) sum += 0.2126 * qRed(row[x]) + 0.7152 * qGreen(row[x]) + 0.0722 * qBlue(row[x]);
    }
    return sum / (double(rgb.width()) * rgb.height());
}

// The mean difference of a colour channel, from 0 to 255: if only red differs, by 30 everywhere,
// the result is 10. A null image counts as wholly different.
double difference(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull()) return 255;
    // Takes the smaller width and the smaller height, so 400 x 300 against 300 x 400 is compared
    // at 300 x 300, stretched if need be.
    const QSize size = a.size().boundedTo(b.size());
    const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int row = 0; row < size.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < size.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * size.width() * size.height());
}

// Gives the milliseconds from this call to the first poll that sees a change above the threshold,
// or nothing on timeout. The earlier picture has to be taken before the action that is being
// timed.
std::optional<qint64> waitForScreenChange(QWidget* widget, const QImage& before, std::chrono::milliseconds timeout,
                                          double threshold) {
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> changed;
    test::waitUntil(
        [&] {
            if (difference(screenPixels(widget), before) <= threshold) return false;
            changed = clock.elapsed();
            return true;
        },
        timeout);
    return changed;
}

QImage waitForSteadyScreen(QWidget* widget, std::chrono::milliseconds timeout) {
    QImage last = screenPixels(widget);
    QElapsedTimer steady;
    steady.start();
    test::waitUntil(
        [&] {
            QImage now = screenPixels(widget);
            // The reference moves only on a visible change, so a slow drift adds up against the
            // same picture until it counts, and the 300 ms then start again.
            if (difference(now, last) > 0.05) {
                last = now;
                steady.restart();
            }
            return steady.elapsed() >= 300;
        },
        timeout);
    // Returned on timeout as well, so a picture alone does not prove that the screen settled.
    return last;
}

std::optional<QImage> waitForScreen(QWidget* widget, const std::function<bool(const QImage&)>& condition,
                                    std::chrono::milliseconds timeout) {
    QImage last;
    const bool met = test::waitUntil(
        [&] {
            last = screenPixels(widget);
            return condition(last);
        },
        timeout);
    if (!met) return std::nullopt;
    // The very picture that met the condition, not a later one.
    return last;
}

// Does nothing unless the environment names a folder. The whole window is saved, whichever widget
// was given, and a shot of the same name is overwritten.
void saveShot(QWidget* window, const QString& name) {
    const QString folder = qEnvironmentVariable("QUILL_JOURNEY_SHOTS");
    if (folder.isEmpty() || !window) return;
    QDir().mkpath(folder);
    screenPixels(window->window()).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void printFigure(const QString& name, qint64 milliseconds) {
    std::printf("[ figure   ] %s: %lld ms\n", qPrintable(name), static_cast<long long>(milliseconds));
    // Written out at once, so a figure is not lost if the journey is stopped later.
    std::fflush(stdout);
}

// ---- texts ----

static const QSet<QString>& localisationAreas() {
    // Collected once from the English tables: the area is the part of a key before its first dot,
    // as "mac" in "mac.openFolder".
    static const QSet<QString> areas = [] {
        QSet<QString> found;
        QDirIterator files(QDir::cleanPath(test::fixturePath(QStringLiteral("../../resources/l10n/en"))),
                           {QStringLiteral("*.json")});
        while (files.hasNext()) {
            QFile file(files.next());
            // A table that cannot be opened is skipped, and one that does not parse gives an empty
            // object, so its areas are simply missing.
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = table.begin(); it != table.end(); ++it) found.insert(it.key().section(QLatin1Char('.'), 0, 0));
        }
        return found;
    }();
    return areas;
}

// Collects texts by kind of widget, leaving out blank ones and keeping repeats. Combo boxes, tab
// bars, lists and menus give all their items, including those not in view at the moment.
QStringList visibleTexts(QWidget* root) {
    QStringList texts;
    const auto add = [&](const QString& t) {
        if (!t.trimmed().isEmpty()) texts.append(t.trimmed());
    };
    if (root->isWindow()) add(root->windowTitle());
    for (QWidget* w : visibleWidgets<QWidget>(root)) {
        if (auto* label = qobject_cast<QLabel*>(w)) add(label->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text()), add(b->toolTip());
        else if (auto* field = qobject_cast<QLineEdit*>(w)) add(field->text()), add(field->placeholderText());
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i));
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i));
        else if (auto* group = qobject_cast<QGroupBox*>(w)) add(group->title());
        else if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i) add(list->item(i)->text());
        else if (auto* menu = qobject_cast<QMenu*>(w))
            for (QAction* action : menu->actions()) add(action->text());
        // The root's own title was added at the start, so only other windows found beneath it add
        // theirs here.
        if (w != root && w->isWindow()) add(w->windowTitle());
    }
    return texts;
}

QStringList rawKeysShown(QWidget* root) {
    static const QRegularExpression keyShape(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[A-Za-z0-9_]+)+$"));
    QStringList raw;
    for (const QString& t : visibleTexts(root)) {
        const QString shown = plain(t);
        // A file name such as "scan.gif" has the same shape as a key, so the part before the first
        // dot must also be a known area.
        if (keyShape.match(shown).hasMatch() && localisationAreas().contains(shown.section(QLatin1Char('.'), 0, 0)) &&
            !raw.contains(shown))
            raw.append(shown);
    }
    return raw;
}

// ---- the application's panes ----

QWidget* photoArea(QMainWindow* window) { return visibleWidget<PreviewImageContent>(window); }

// Goes through the menu and the dialog as a person would, then waits for the gallery to hold at
// least one item; a folder without pictures therefore ends as a failure after the time limit.
bool openFolder(QMainWindow* window, const QString& folder) {
    if (!chooseMenuItem(window, text("mac.menuFile"), text("mac.openFolder"))) {
        ADD_FAILURE() << "File ▸ Open Folder is missing or disabled";
        return false;
    }
    if (!answerFileDialog(folder)) return false;
    const bool shown = test::waitUntil(
        [&] {
            auto* grid = visibleWidget<GalleryGrid>(window);
            return grid && !grid->items().empty();
        },
        kStepTimeout);
    if (!shown) saveShot(window, QStringLiteral("folder-not-shown"));
    return shown;
}

namespace {

// One search for both the gallery and the filmstrip, which offer the same functions for items,
// cells and scrolling.
template <typename View>
std::optional<QPoint> waitForCell(View* view, const QString& fileName) {
    const QPointer<View> watched = view;
    std::optional<QPoint> centre;
    test::waitUntil(
        [&] {
            centre.reset();
            // While the view is scrolling, a cell could move away before the click, so the wait
            // goes on. A destroyed view ends the wait at once.
            if (!watched || !isActionable(watched->viewport()) || watched->scrollDestination()) return !watched;
            const auto& items = watched->items();
            for (int i = 0; i < int(items.size()); ++i) {
                if (QFileInfo(items[std::size_t(i)].url).fileName() != fileName) continue;
                const QRect cell = watched->cellRectInViewport(i);
                // Only a cell that lies wholly within the viewport will do; one that is cut off
                // leaves the point empty until it has scrolled into view or time runs out.
                if (watched->viewport()->rect().contains(cell)) centre = cell.center();
                break;
            }
            return centre.has_value();
        },
        kStepTimeout);
    return watched ? centre : std::nullopt;
}

}  // namespace

std::optional<QPoint> cellOf(GalleryGrid* view, const QString& fileName) { return waitForCell(view, fileName); }
std::optional<QPoint> cellOf(FilmstripStrip* view, const QString& fileName) { return waitForCell(view, fileName); }

namespace {

// What the preview areas have painted: an event filter on the application sees every
// paint of a canvas (with the picture it is about to draw) and of a placeholder's
// label (with its text). A paint is on the screen once the flush that ends it is
// done, before the journey looks again; the widgets' state alone can be ahead of the
// screen for as long as the program is kept from painting.
class PreviewPaints final : public QObject {
public:
    PreviewPaints() { QCoreApplication::instance()->installEventFilter(this); }
    ~PreviewPaints() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Whether `content` has painted what it holds now: its picture, or its placeholder
    // with a text naming `fileName`.
    bool painted(const PreviewImageContent& content, const QString& fileName) const {
        if (content.placeholder()->isVisible())
            return std::any_of(texts_.begin(), texts_.end(), [&](const QString& t) { return t.contains(fileName); });
        // The key changes with the picture, so a paint of the picture before does not count for
        // the one held now.
        const QPixmap& picture = content.imageLayer().pixmap();
        return !picture.isNull() && pictures_.contains(picture.cacheKey());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* parent = widget ? widget->parentWidget() : nullptr;
        // The canvas is a direct child of the content and a placeholder's label lies one level
        // deeper; paints of other widgets are not recorded.
        if (auto* content = qobject_cast<PreviewImageContent*>(parent); content && widget == content->preview())
            pictures_.insert(content->imageLayer().pixmap().cacheKey());
        else if (auto* label = qobject_cast<QLabel*>(widget);
                 label && parent && qobject_cast<PreviewImageContent*>(parent->parentWidget()))
            texts_.append(label->text());
        return false;
    }

private:
    QSet<qint64> pictures_;
    QStringList texts_;
};

}  // namespace

// Opens a photo from the gallery or the filmstrip and returns the settled screen. A file that
// cannot be opened also succeeds once the placeholder names it, so the caller has to tell a
// picture from a refusal.
std::optional<QImage> openPhoto(QMainWindow* window, const QString& fileName) {
    // Starts watching before the click, so that an early paint is not missed.
    const PreviewPaints paints;
    // A photo already on screen must give way to the new one before the screen settles.
    QWidget* shownArea = photoArea(window);
    // Null when no preview is up yet; it is used below only if the same area stays in place.
    const QImage previous = shownArea ? screenPixels(shownArea) : QImage();
    // The gallery when it shows, else the single view's filmstrip.
    GalleryGrid* grid = nullptr;
    FilmstripStrip* strip = nullptr;
    test::waitUntil(
        [&] {
            grid = visibleWidget<GalleryGrid>(window);
            strip = grid ? nullptr : visibleWidget<FilmstripStrip>(window);
            return grid || strip;
        },
        kStepTimeout);
    // A cell in the gallery opens with a double click, one in the filmstrip with a single click.
    if (const auto cell = grid ? cellOf(grid, fileName) : std::nullopt) {
        doubleClick(grid->viewport(), *cell);
    } else if (const auto at = strip ? cellOf(strip, fileName) : std::nullopt) {
        click(strip->viewport(), *at);
    } else {
        ADD_FAILURE() << "no cell of " << qPrintable(fileName) << " in the gallery or the filmstrip";
        return std::nullopt;
    }
    QWidget* area = nullptr;
    if (!test::waitUntil([&] { return (area = photoArea(window)) != nullptr; }, kStepTimeout)) {
        ADD_FAILURE() << "the preview did not appear for " << qPrintable(fileName);
        return std::nullopt;
    }
    // An area that has just appeared has no earlier photo to give way, so only a reused one has to
    // change. This has to come before the wait for a steady screen, which the old photo would pass
    // at once.
    if (area == shownArea && !waitForScreenChange(area, previous)) {
        ADD_FAILURE() << "the screen still shows the photo before " << qPrintable(fileName);
        return std::nullopt;
    }
    // The single view comes up inviting to choose a photo until the first picture is
    // read, and on a busy machine that invitation can stay on the screen for a while
    // after the picture came: neither passes for the file, however steady.
    const QPointer<PreviewImageContent> content = qobject_cast<PreviewImageContent*>(area);
    // The preview can be destroyed during the wait, so the guarded pointer is tested at each poll.
    if (!content || !test::waitUntil([&] { return content && paints.painted(*content, fileName); }, kStepTimeout)) {
        ADD_FAILURE() << "the preview never showed " << qPrintable(fileName) << " nor why it cannot be opened";
        return std::nullopt;
    }
    return waitForSteadyScreen(area, kStepTimeout);
}

// The tool is named by its button's object name. Success is read from the button's checked state
// after the click, so the button must be a checkable one.
bool selectTool(QMainWindow* window, const QString& tool) {
    auto* b = qobject_cast<QAbstractButton*>(byName(window, tool));
    if (!b) {
        ADD_FAILURE() << "no tool button " << qPrintable(tool);
        return false;
    }
    click(b);
    return test::waitUntil([&] { return b->isChecked(); }, kStepTimeout);
}

}  // namespace quill::journey
