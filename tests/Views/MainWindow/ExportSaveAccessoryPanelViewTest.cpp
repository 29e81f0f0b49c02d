/*
 * Tests the panel that lets the user pick format and quality on export and shows the estimated
 * file size, first alone and then inside the save dialog. A change sets the label to the
 * "estimating" text and, after a short delay, starts an encode on another thread, whose result
 * replaces that text. The tests put in encoders of their own, which can be held and counted, so
 * they can act at a chosen moment of an encode. The last two tests run the dialog through its
 * coroutine.
 */
#include "Views/MainWindow/ExportSaveAccessoryPanelView.h"
#include "Views/MainWindow/WorkspaceDialogs.h"

#include "Platform/L10n.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace quill;

namespace {

// x counts bytes, not pixels: 16 pixels of 4 bytes. Every fourth byte is 255, and the others vary
// with the position and wrap at 256: x = 62, y = 11 gives 577, stored as 65.
Bitmap smallImage() {
    Bitmap image = Bitmap::allocate(16, 12).value();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16 * 4; ++x) image.mutableRow(y)[x] = std::uint8_t(x % 4 == 3 ? 255 : x * 7 + y * 13);
    return image;
}

// An encoder that counts its runs, records what it was asked and can be held
// until released; the byte count it gives is 1000 × the quality's hundredths.
struct CountingEncoder {
    // Guards the fields below: the encoder function runs on a worker thread while the test reads
    // and sets them from its own.
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    int running = 0;
    // The highest number of runs that were inside the function together; 1 means that no two
    // encodes overlapped.
    int mostAtOnce = 0;
    std::vector<ExportSaveOptions> asked;
    bool fail = false;

    // The function keeps a plain pointer to this object, which must therefore outlive the runs;
    // the tests declare it before the view.
    ExportSaveAccessoryPanelView::Encoder function() {
        return [this](const Bitmap&, ExportSaveFormat format, const std::optional<ImageProperties>&, double quality)
                   -> std::optional<qint64> {
            std::unique_lock lock(mutex);
            asked.push_back({format, quality});
            mostAtOnce = std::max(mostAtOnce, ++running);
            // Waiting gives up the mutex, so the test can still call askedCount() and release(),
            // and a second run could enter and be counted in mostAtOnce.
            released.wait(lock, [this] { return !holding; });
            --running;
            if (fail) return std::nullopt;
            // Rounded before the multiplication, so a product just below a whole number doesn't
            // lose a step: 0.7 gives 70 and then 70000.
            return qint64(std::lround(quality * 100)) * 1000;
        };
    }
    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        // Called after the lock is given up, so that a woken run can take the mutex at once.
        released.notify_all();
    }
    int askedCount() {
        std::lock_guard lock(mutex);
        return int(asked.size());
    }
};

// Picks a format as a user would. setCurrentIndex() doesn't emit activated(), which Qt keeps for
// choices by the user, so it is emitted by hand. The indexes follow the order HEIC, JPEG, PNG in
// the popup.
void choose(ExportSaveAccessoryPanelView& view, ExportSaveFormat format) {
    const int index = format == ExportSaveFormat::heic ? 0 : format == ExportSaveFormat::jpeg ? 1 : 2;
    view.formatPopup()->setCurrentIndex(index);
    emit view.formatPopup()->activated(index);
}

QString estimating() { return L10n::text("export.estimatingSize"); }

}  // namespace

// Only the last extension is replaced: "a.b.jpg" becomes "a.b.png". The leading dot of ".hidden"
// starts no extension, so one is added, and an empty name becomes "Untitled".
TEST(ExportSaveAccessory, NamesFollowTheFormat) {
    struct Case {
        const char* name;
        ExportSaveFormat format;
        const char* expected;
    };
    const Case cases[] = {
        {"a.b.jpg", ExportSaveFormat::png, "a.b.png"}, {"", ExportSaveFormat::jpeg, "Untitled.jpg"},
        {".hidden", ExportSaveFormat::heic, ".hidden.heic"}, {"scan.JPG", ExportSaveFormat::jpeg, "scan.jpg"},
        {"c", ExportSaveFormat::heic, "c.heic"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportSaveAccessoryPanelView::defaultFileName(QString::fromUtf8(c.name), c.format),
                  QString::fromUtf8(c.expected))
            << c.name;

    // The extension is compared without regard to case; one that isn't offered, such as tif, or
    // none at all leads to HEIC.
    const std::pair<const char*, ExportSaveFormat> initial[] = {{"scan.JPG", ExportSaveFormat::jpeg},
                                                                {"a.HEIF", ExportSaveFormat::heic},
                                                                {"b.tif", ExportSaveFormat::heic},
                                                                {"c", ExportSaveFormat::heic},
                                                                {"d.png", ExportSaveFormat::png}};
    for (const auto& [name, format] : initial)
        EXPECT_EQ(initialExportSaveFormat(QString::fromUtf8(name), false), format) << name;
    // The flag for forced PNG wins over the name.
    EXPECT_EQ(initialExportSaveFormat(QStringLiteral("x.jpg"), true), ExportSaveFormat::png);
}

TEST(ExportSaveAccessory, ForcedPNGDisablesThePopupAndHidesQualityInPlace) {
    ExportSaveAccessoryPanelView view(true, smallImage(), std::nullopt, ExportSaveFormat::jpeg, QStringLiteral("1 KB"));
    view.show();
    // JPEG was passed in, but forced PNG overrides it at construction.
    EXPECT_EQ(view.options(), (ExportSaveOptions{ExportSaveFormat::png, 0.92}));
    EXPECT_FALSE(view.formatPopup()->isEnabled());
    EXPECT_FALSE(view.qualityRow()->isVisible());
    // The hidden row keeps its space, so the panel doesn't change its height.
    EXPECT_TRUE(view.qualityRow()->sizePolicy().retainSizeWhenHidden());
    EXPECT_EQ(view.sizeValueLabel()->text(), QStringLiteral("1 KB"));
}

TEST(ExportSaveAccessory, ChangesAreDebouncedAndOnlyTheLatestStateIsShown) {
    CountingEncoder encoder;
    ExportSaveAccessoryPanelView view(false, smallImage(), std::nullopt, ExportSaveFormat::jpeg, QString(), nullptr,
                                      encoder.function());
    std::vector<ExportSaveOptions> reported;
    view.onOptionsChange = [&](ExportSaveOptions o) { reported.push_back(o); };
    view.show();

    // Moving the slider without releasing reports nothing.
    view.qualitySlider()->setSliderDown(true);
    view.qualitySlider()->setSliderPosition(50);
    EXPECT_TRUE(reported.empty());
    view.qualitySlider()->setSliderDown(false);  // release
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_DOUBLE_EQ(reported.back().quality, 0.5);
    // The label changes at once, before the encoder has been asked.
    EXPECT_EQ(view.sizeValueLabel()->text(), estimating());
    choose(view, ExportSaveFormat::png);  // within the debounce
    EXPECT_FALSE(view.qualityRow()->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return view.sizeValueLabel()->text() != estimating(); }));
    // Two changes but one run: the JPEG estimate at 0.5 was replaced before its delay was over.
    ASSERT_EQ(encoder.askedCount(), 1);
    // Read without the mutex, which is fine as the run's result is already on the label.
    EXPECT_EQ(encoder.asked[0], (ExportSaveOptions{ExportSaveFormat::png, 0.5}));
    EXPECT_EQ(view.sizeValueLabel()->text(), ExportSaveAccessoryPanelView::sizeText(50'000));

    // A change while an encode runs: it finishes unseen, the newest state follows.
    encoder.hold();
    choose(view, ExportSaveFormat::jpeg);
    ASSERT_TRUE(test::waitUntil([&] { return encoder.askedCount() == 2; }));
    view.qualitySlider()->setValue(80);
    view.qualitySlider()->setValue(70);
    QTest::qWait(450);  // the debounce passes while the first encode is held
    // The delay is over, but the waiting change must not start a second encode beside the held
    // one.
    EXPECT_EQ(encoder.askedCount(), 2);
    encoder.release();
    ASSERT_TRUE(test::waitUntil([&] { return encoder.askedCount() == 3; }));
    ASSERT_TRUE(test::waitUntil([&] { return view.sizeValueLabel()->text() != estimating(); }));
    // The value 80 is skipped: once the held run ends, just the newest state is encoded. Its 0.7
    // gives the 70'000 below.
    EXPECT_EQ(encoder.asked[2], (ExportSaveOptions{ExportSaveFormat::jpeg, 0.7}));
    EXPECT_EQ(view.sizeValueLabel()->text(), ExportSaveAccessoryPanelView::sizeText(70'000));
    EXPECT_EQ(encoder.mostAtOnce, 1);

    // A failed encode shows a dash.
    {
        // The flag is read on the encoding thread, so it is set under the mutex.
        std::lock_guard lock(encoder.mutex);
        encoder.fail = true;
    }
    choose(view, ExportSaveFormat::heic);
    ASSERT_TRUE(test::waitUntil([&] { return view.sizeValueLabel()->text() != estimating(); }));
    EXPECT_EQ(view.sizeValueLabel()->text(), QString(QChar(0x2014)));
}

TEST(ExportSaveAccessory, CancellingDropsPendingAndRunningEstimates) {
    CountingEncoder encoder;
    ExportSaveAccessoryPanelView view(false, smallImage(), std::nullopt, ExportSaveFormat::heic, QStringLiteral("x"),
                                      nullptr, encoder.function());
    choose(view, ExportSaveFormat::jpeg);
    view.cancelSizeEstimate();  // timer pending
    // Longer than the delay before an encode, so a timer that was still alive would have asked the
    // encoder by now.
    QTest::qWait(450);
    EXPECT_EQ(encoder.askedCount(), 0);

    encoder.hold();
    choose(view, ExportSaveFormat::png);
    ASSERT_TRUE(test::waitUntil([&] { return encoder.askedCount() == 1; }));
    view.cancelSizeEstimate();  // encode running
    encoder.release();
    // Gives the finished run time to deliver its result; the label must keep the "estimating" text
    // and not show the size.
    QTest::qWait(100);
    EXPECT_EQ(view.sizeValueLabel()->text(), estimating());
}

// Closing the panel while an estimate encodes: the main thread does not wait for
// the encode, which ends on its own with its result dropped.
TEST(ExportSaveAccessory, ClosingDuringAnEstimateDoesNotWaitForTheEncode) {
    // Held by a shared pointer, as the encode may still use it after the view is gone or after a
    // failed ASSERT has ended the test.
    struct Gate {
        QSemaphore entered, release;
        std::atomic<bool> releasedInTime{false};
    };
    const auto gate = std::make_shared<Gate>();
    auto encoder = [gate](const Bitmap&, ExportSaveFormat, const std::optional<ImageProperties>&,
                          double) -> std::optional<qint64> {
        gate->entered.release();
        // Bounded, so that a view that waits for this encode fails the test instead of hanging it.
        gate->releasedInTime = gate->release.tryAcquire(1, 10000);
        return 1000;
    };
    // Created on the heap so that the test can destroy it at a chosen point: after the encode has
    // begun and before it is let go.
    auto* view = new ExportSaveAccessoryPanelView(false, smallImage(), std::nullopt, ExportSaveFormat::jpeg,
                                                  QStringLiteral("x"), nullptr, encoder);
    choose(*view, ExportSaveFormat::png);
    ASSERT_TRUE(test::waitUntil([&] { return gate->entered.available() > 0; }));
    delete view;
    // Comes after the delete on purpose. If the destructor waited for the encode, this line would
    // be reached only after the 10 seconds had run out, and releasedInTime would be false.
    gate->release.release();
    // The flag is written on a pool thread, so that thread has to finish before it is read.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(gate->releasedInTime);
}

TEST(ExportSaveAccessory, ThePanelFollowsTheFormatAndNamesTheFileAfterIt) {
    test::TempDir dir;
    // An empty file that the name "x" will collide with once its extension is added.
    QFile existing(dir.path() + QStringLiteral("/x.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QWidget window;
    window.show();
    WorkspaceDialogs dialogs(&window);
    // The outer optional is empty while the panel is open; the inner one is empty if it ended
    // without a result.
    auto result = std::make_shared<std::optional<std::optional<MacExportSavePanelResult>>>();
    // The lambda captures nothing: its closure is gone after this statement, while the coroutine
    // is still suspended. Parameters are kept in the coroutine's frame, and dialogs, passed by
    // reference, outlives it.
    [](WorkspaceDialogs& d, QString folder,
       std::shared_ptr<std::optional<std::optional<MacExportSavePanelResult>>> out) -> QCoro::Task<> {
        auto presenting = d.presentExportSavePanel(QStringLiteral("scan.JPG"), smallImage(), std::nullopt, false,
                                                   std::move(folder), std::nullopt);
        *out = co_await presenting;
    }(dialogs, dir.path(), result);

    QFileDialog* dialog = nullptr;
    // The call gives no handle to its dialog, so it is searched for among the visible top-level
    // windows.
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }));
    // The dialog lists its folder on a thread of its own; the test goes on once the
    // existing file is listed, as a person would see it.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount(list->rootIndex()) == 1; }));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    // The question about overwriting further down depends on this option being off.
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    auto* accessory = dialog->findChild<ExportSaveAccessoryPanelView*>();
    ASSERT_NE(accessory, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("scan.jpg"));
    EXPECT_NE(accessory->sizeValueLabel()->text(), estimating());  // filled before it opened

    // The name and the filter must both follow the format, or the dialog would offer a PNG under a
    // JPEG name.
    choose(*accessory, ExportSaveFormat::png);
    EXPECT_EQ(field->text(), QStringLiteral("scan.png"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("PNG (*.png)")});
    field->clear();
    choose(*accessory, ExportSaveFormat::jpeg);
    EXPECT_EQ(field->text(), QStringLiteral("Untitled.jpg"));

    // "x" typed with JPEG chosen becomes "x.jpg", which exists: the user is asked.
    field->setText(dir.path() + QStringLiteral("/x"));
    // Called through QDialog because accept() is protected in QFileDialog; being virtual, it still
    // runs the dialog's own version. It has to return before the question is answered, since the
    // test clicks Yes afterwards.
    static_cast<QDialog*>(dialog)->accept();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        return box != nullptr;
    }));
    // The name in the question shows that the extension was added before the check for an existing
    // file.
    EXPECT_TRUE(box->text().contains(QStringLiteral("x.jpg")));
    box->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(result->value()->url, dir.path() + QStringLiteral("/x.jpg"));
    EXPECT_EQ(result->value()->format, ExportSaveFormat::jpeg);
    // The quality was not touched, so the starting value comes back.
    EXPECT_DOUBLE_EQ(result->value()->quality, 0.92);
}

// There is nothing to export, so the coroutine ends by itself: the outer optional gets a value,
// and the inner one stays empty.
TEST(ExportSaveAccessory, AnEmptyImageShowsNoPanel) {
    QWidget window;
    WorkspaceDialogs dialogs(&window);
    auto result = std::make_shared<std::optional<std::optional<MacExportSavePanelResult>>>();
    [](WorkspaceDialogs& d, std::shared_ptr<std::optional<std::optional<MacExportSavePanelResult>>> out)
        -> QCoro::Task<> {
        auto presenting = d.presentExportSavePanel(QStringLiteral("a.jpg"), Bitmap(), std::nullopt, false, QString(), std::nullopt);
        *out = co_await presenting;
    }(dialogs, result);
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(result->value().has_value());
}
