/*
 * Tests the library window's controller without a window, a network or real timers. The hooks
 * replace the installer with FakeInstaller, which a test moves on by raising its stage, and
 * collect delayed actions and opened pages in vectors, so that the test decides when a delay ends.
 * The usual path is offer, delayed start, download and unpack progress, category picker, import
 * and cleanup; the tests leave it at different points and check the flow, the error, the work
 * folder and the stored "dismissed" setting. The installer runs on a worker thread, so its effects
 * are polled with waitUntil. Texts appear as their L10n keys, except in one test that needs the
 * real ones.
 */
#include "LUTLibrary/LUTLibraryController.h"

#include "LUTLibrary/LUTStore.h"
#include "Platform/AtomicFile.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"
#include "Render/CubeFixtures.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <thread>

using namespace quill;
using namespace quill::test;
using namespace std::chrono_literals;
using GMICFilmLUTInstaller::Error;
using GMICFilmLUTInstaller::Phase;

namespace {

// An installer on a leash: reports "downloading", waits for stage 1, reports
// "unpacking", waits for stage 2, then returns `result`. A cancellation ends
// the wait with `cancelled`.
struct FakeInstaller {
    // Raised by the test and polled by the worker. Starting at 2 lets both waits pass at once, for
    // tests that care about the outcome and not the progress.
    std::atomic<int> stage{0};
    std::atomic<int> calls{0};
    std::atomic<bool> sawCancel{false};
    // Stands for an installer that finishes in spite of a cancellation and still delivers its
    // pack.
    std::atomic<bool> ignoreCancel{false};
    std::atomic<bool> finished{false};
    // Not atomic, and read by the worker when it finishes, so a test sets it before the download
    // starts.
    LUTLibraryController::InstallResult result = std::unexpected(Error::downloadFailed);

    // The returned function captures `this`, so the fake has to outlive the worker that runs it.
    LUTLibraryController::Installer function() {
        return [this](const std::function<void(Phase)>& onPhase, const CancellationToken& cancel) {
            ++calls;
            auto waitFor = [&](int wanted) {
                // A cancellation is noticed only while waiting. Once the wanted stage is reached,
                // the run goes on even with a cancelled token.
                while (stage.load() < wanted) {
                    if (cancel.isCancelled() && !ignoreCancel) return false;
                    std::this_thread::sleep_for(1ms);
                }
                return true;
            };
            onPhase(Phase::downloading);
            LUTLibraryController::InstallResult outcome = std::unexpected(Error::cancelled);
            if (waitFor(1)) {
                onPhase(Phase::unpacking);
                if (waitFor(2)) outcome = result;
            }
            // Stored before `finished`, so that a test which has seen `finished` can rely on this
            // value.
            sawCancel = cancel.isCancelled();
            finished = true;
            return outcome;
        };
    }
};

// A delayed action as the controller asked for it. It runs when a test calls it, which makes it
// possible to close the window in between.
struct Scheduled {
    std::chrono::milliseconds delay;
    std::function<void()> action;
};

class LUTLibraryControllerTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setKeysAsTextsForTesting(true); }
    void TearDown() override { L10n::resetForTesting(); }

    std::unique_ptr<LUTLibraryController> makeController(std::optional<bool> packAvailable = true,
                                                         QUrl website = QUrl(QStringLiteral("https://example.org/luts"))) {
        // The hooks write into the fixture, so a controller made here must not outlive the test. A
        // hook left alone keeps the controller's own default.
        LUTLibraryController::Hooks hooks;
        hooks.installer = installer.function();
        hooks.openURL = [this](const QUrl& url) { opened.append(url); };
        hooks.schedule = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            scheduled.push_back({delay, std::move(action)});
        };
        hooks.packAvailable = packAvailable;
        hooks.websiteURL = website;
        return std::make_unique<LUTLibraryController>(store, std::move(hooks));
    }

    // A setting that was never stored counts as not dismissed.
    bool dismissed() { return env.defaults().boolean(QString::fromLatin1(LUTLibraryController::kOfferDismissedKey)).value_or(false); }

    // A pack's work folder as the installer leaves it: extracted/luts/<category>/*.cube.
    LUTLibraryController::InstallResult unpackedPack() {
        const QString root = work.file(QStringLiteral("Quillmarrow-GMIC-test"));
        const QString luts = root + QStringLiteral("/extracted/luts");
        const QByteArray cube = cubeText(2, identityColour);
        for (const char* name : {"bw/Tri-X.cube", "bw/Tri-X_+.cube", "print/Kodak 2383.cube", "colorslide/Velvia.cube"}) {
            const QString path = luts + u'/' + QString::fromUtf8(name);
            QDir().mkpath(QFileInfo(path).path());
            EXPECT_TRUE(writeFile(path, cube));
        }
        // The two paths serve different ends: the picker lists the second, while cleaning up must
        // remove the first, which contains it.
        return GMICFilmLUTInstaller::Result{root, luts};
    }

    // Shows the offer and picks "load"; runs the 0.4 s delay.
    void startDownload(LUTLibraryController& controller) {
        controller.offerGMICIfNeeded();
        ASSERT_TRUE(controller.showGMICOffer());
        // Choosing "load" just schedules the start. The size check expects `scheduled` to be empty
        // beforehand, so tests that call this helper in a loop clear it each time.
        controller.chooseOfferLoad();
        ASSERT_EQ(scheduled.size(), 1u);
        EXPECT_EQ(scheduled[0].delay, 400ms);
        scheduled[0].action();
    }

    // Gives an empty string both when there is no flow and when the flow has moved on from
    // progress to the picker.
    QString progressMessage(const LUTLibraryController& controller) {
        const auto& flow = controller.gmicFlow();
        return flow && flow->progressStep() ? flow->progressStep()->message : QString();
    }

    IsolatedEnvironment env;
    TempDir work;
    TempDir library;
    LUTCubeCache cache;
    // The store is built from the library path and the cache, so both have to be declared above
    // it: members are initialised in the order of declaration.
    LUTStore store{library.path(), cache};
    FakeInstaller installer;
    QList<QUrl> opened;
    std::vector<Scheduled> scheduled;
};

TEST_F(LUTLibraryControllerTest, OfferOnlyForAnEmptyLibraryWhileNotDismissed) {
    const QString source = work.file(QStringLiteral("One.cube"));
    ASSERT_TRUE(writeFile(source, cubeText(2, identityColour)));
    struct Case {
        const char* name;
        bool oneLUT;
        bool dismissedBefore;
        bool offered;
    };
    for (const Case& c : {Case{"empty, not dismissed", false, false, true}, Case{"one LUT", true, false, false},
                          Case{"dismissed", false, true, false}}) {
        SCOPED_TRACE(c.name);
        // Goes over a copy, because deleting changes the list. It also undoes the import of the
        // case before.
        for (const auto& item : std::vector(store.items())) store.deleteLUT(item.id);
        if (c.oneLUT) store.importFiles({source});
        env.defaults().set(QString::fromLatin1(LUTLibraryController::kOfferDismissedKey), c.dismissedBefore);
        auto controller = makeController();
        controller->offerGMICIfNeeded();
        EXPECT_EQ(controller->showGMICOffer(), c.offered);
    }
}

TEST_F(LUTLibraryControllerTest, NoThanksIsStoredAndWebsiteOffersAgainAfterItsDelay) {
    auto controller = makeController();
    controller->offerGMICIfNeeded();
    controller->chooseOfferWebsite();
    EXPECT_FALSE(controller->showGMICOffer());
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/luts"))});
    // Opening the website closes the offer and schedules its return. Looking at the page is not an
    // answer, so nothing is stored as dismissed yet.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].delay, 150ms);
    scheduled[0].action();
    EXPECT_TRUE(controller->showGMICOffer());
    EXPECT_FALSE(dismissed());

    controller->chooseOfferNoThanks();
    EXPECT_FALSE(controller->showGMICOffer());
    EXPECT_TRUE(dismissed());
    // Asking again after "no thanks" must not bring the offer back, although the library is still
    // empty.
    controller->offerGMICIfNeeded();
    EXPECT_FALSE(controller->showGMICOffer());

    // Only an https page is ever opened.
    EXPECT_FALSE(makeController(true, QUrl(QStringLiteral("http://example.org")))->canOpenWebsite());
    EXPECT_FALSE(makeController(true, QUrl())->canOpenWebsite());
}

TEST_F(LUTLibraryControllerTest, LoadStartsNothingWhenTheWindowClosedDuringItsDelay) {
    auto controller = makeController();
    controller->offerGMICIfNeeded();
    controller->chooseOfferLoad();
    ASSERT_EQ(scheduled.size(), 1u);
    controller->close();
    // The scheduled action still exists after the window has closed and may be run at any time, so
    // it has to find out by itself that there is nothing left to start.
    scheduled[0].action();
    processEvents();
    EXPECT_EQ(installer.calls.load(), 0);
    EXPECT_FALSE(controller->gmicFlow());
}

TEST_F(LUTLibraryControllerTest, ProgressFollowsThePhasesAndCancellingClosesAtOnce) {
    auto controller = makeController();
    startDownload(*controller);
    // Read without waiting: the progress step is set when the action runs, not when the worker
    // reports its first phase.
    EXPECT_EQ(progressMessage(*controller), QStringLiteral("lut.gmic.downloading"));
    installer.stage = 1;
    ASSERT_TRUE(waitUntil([&] { return progressMessage(*controller) == QStringLiteral("lut.gmic.unpacking"); }));

    controller->cancelProgress();
    // The flow is gone before the worker has noticed the cancellation, so the window does not have
    // to wait for it.
    EXPECT_FALSE(controller->gmicFlow());
    ASSERT_TRUE(waitUntil([&] { return installer.finished.load(); }));
    // Delivers whatever the worker posted back. Its late "cancelled" result must neither reopen
    // the flow nor show an error.
    processEvents();
    EXPECT_TRUE(installer.sawCancel);
    EXPECT_FALSE(controller->gmicFlow());
    EXPECT_FALSE(controller->gmicError());
    // Breaking off a download is no refusal, so the offer may appear again.
    EXPECT_FALSE(dismissed());
}

TEST_F(LUTLibraryControllerTest, FailuresShowTheDescriptionUntilDismissed) {
    struct Case {
        Error error;
        const char* message;
    };
    for (const Case& c : {Case{Error::downloadFailed, "lut.gmic.downloadFailed"},
                          Case{Error::unzipFailed, "lut.gmic.unzipFailed"},
                          Case{Error::lutsFolderMissing, "lut.gmic.unzipFailed"}}) {
        installer.result = std::unexpected(c.error);
        // Lets the fake run straight through to its error, with no progress to wait for.
        installer.stage = 2;
        installer.finished = false;
        scheduled.clear();
        auto controller = makeController();
        startDownload(*controller);
        ASSERT_TRUE(waitUntil([&] { return controller->gmicError().has_value(); }));
        EXPECT_EQ(*controller->gmicError(), QString::fromLatin1(c.message));
        EXPECT_FALSE(controller->gmicFlow());
        controller->dismissError();
        EXPECT_FALSE(controller->gmicError());
        // A failure leaves the offer open for another try.
        EXPECT_FALSE(dismissed());
    }

    // A build without the pack's address offers nothing; asked anyway, it says so
    // and downloads nothing.
    installer.calls = 0;
    scheduled.clear();
    auto unavailable = makeController(false);
    EXPECT_FALSE(unavailable->packAvailable());
    unavailable->offerGMICIfNeeded();
    EXPECT_FALSE(unavailable->showGMICOffer());
    // Calls the start directly, past the offer, to reach the check inside it.
    unavailable->startGMICDownload();
    EXPECT_EQ(unavailable->gmicError(), QStringLiteral("lut.gmic.unavailable"));
    EXPECT_FALSE(unavailable->gmicFlow());
    EXPECT_EQ(installer.calls.load(), 0);
}

TEST_F(LUTLibraryControllerTest, LeavingThePickerRemovesThePackAndStoresTheSetting) {
    for (const char* how : {"cancel", "sheet closed", "window closed"}) {
        SCOPED_TRACE(how);
        // Cleared for each pass, so that the value found at the end was stored by this way of
        // leaving and not by the one before.
        env.defaults().remove(QString::fromLatin1(LUTLibraryController::kOfferDismissedKey));
        // Written anew each time, since leaving the picker has just deleted the folder of the
        // previous pass.
        installer.result = unpackedPack();
        installer.stage = 2;
        scheduled.clear();
        auto controller = makeController();
        startDownload(*controller);
        ASSERT_TRUE(waitUntil([&] { return controller->gmicFlow() && controller->gmicFlow()->categoriesStep(); }));
        EXPECT_EQ(controller->gmicFlow()->categoriesStep()->lutsDirectory, installer.result->lutsDirectory);
        EXPECT_EQ(controller->gmicExtractRoot(), installer.result->extractRoot);
        ASSERT_TRUE(QFileInfo::exists(installer.result->extractRoot));

        if (QByteArray(how) == "cancel") controller->cancelCategories();
        if (QByteArray(how) == "sheet closed") controller->sheetClosed();
        // Destroys the controller, so removing the pack has to work from its destructor too. The
        // checks on the flow are skipped then, as there is no object left to ask.
        if (QByteArray(how) == "window closed") controller.reset();
        if (controller) {
            EXPECT_FALSE(controller->gmicFlow());
            EXPECT_FALSE(controller->gmicExtractRoot());
        }
        EXPECT_FALSE(QFileInfo::exists(installer.result->extractRoot));
        // Once the pack has been loaded and the picker shown, the offer counts as answered, even
        // if nothing was imported.
        EXPECT_TRUE(dismissed());
    }
}

TEST_F(LUTLibraryControllerTest, ClosingTheWindowDuringADownloadRemovesThePackThatArrivesLater) {
    installer.result = unpackedPack();
    // Makes the pack arrive despite the cancellation, the case in which a work folder could be
    // left without an owner.
    installer.ignoreCancel = true;
    auto controller = makeController();
    startDownload(*controller);
    controller.reset();
    // Raised after the controller is gone, so the result comes in with no window to receive it.
    installer.stage = 2;
    ASSERT_TRUE(waitUntil([&] { return installer.finished.load(); }));
    // Polled, because the folder is removed at some point after the fake has returned, not before
    // `finished` is set.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(installer.result->extractRoot); }));
    EXPECT_FALSE(dismissed());
}

TEST_F(LUTLibraryControllerTest, AFinishedPackImportShowsTheCountsCleansUpAndCloses) {
    installer.result = unpackedPack();
    installer.stage = 2;
    auto controller = makeController();
    startDownload(*controller);
    ASSERT_TRUE(waitUntil([&] { return controller->gmicFlow() && controller->gmicFlow()->categoriesStep(); }));
    const QString luts = installer.result->lutsDirectory;
    // "print" is passed before "bw", and the names checked below come out in that order. Without
    // variants Tri-X_+ is left out, and the status still says 0 skipped.
    controller->importGMICCategories({luts + QStringLiteral("/print"), luts + QStringLiteral("/bw")}, false);
    EXPECT_EQ(progressMessage(*controller), QStringLiteral("lut.gmic.importing"));
    // The flow ends when the import does, so the status, the library and the folder can be read
    // without further waiting.
    ASSERT_TRUE(waitUntil([&] { return !controller->gmicFlow(); }));

    EXPECT_EQ(controller->status(), L10n::lutImportStatus(2, 0));
    std::vector<QString> names;
    for (const auto& item : store.items()) names.push_back(item.displayName);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Kodak 2383"), QStringLiteral("Tri-X")}));
    EXPECT_FALSE(QFileInfo::exists(installer.result->extractRoot));
    EXPECT_FALSE(controller->gmicExtractRoot());
    EXPECT_TRUE(dismissed());
}

TEST_F(LUTLibraryControllerTest, CancellingThePackImportShowsNoStatus) {
    installer.result = unpackedPack();
    installer.stage = 2;
    auto controller = makeController();
    startDownload(*controller);
    ASSERT_TRUE(waitUntil([&] { return controller->gmicFlow() && controller->gmicFlow()->categoriesStep(); }));
    controller->importGMICCategories({installer.result->lutsDirectory + QStringLiteral("/bw")}, true);
    // Comes right after the start, while the store may still be importing. Flow and work folder
    // must be gone as soon as the call returns.
    controller->cancelProgress();
    EXPECT_FALSE(controller->gmicFlow());
    EXPECT_FALSE(QFileInfo::exists(installer.result->extractRoot));
    EXPECT_TRUE(dismissed());
    processEvents();
    waitUntil([&] { return false; }, 200ms);  // let the store's import end
    // Counts that arrive after the cancellation are dropped and must not show up as a status.
    EXPECT_FALSE(controller->status());
}

TEST_F(LUTLibraryControllerTest, RowsDeleteFromTheHighestOffsetAndMoveButtonsStopAtTheEnds) {
    const QByteArray cube = cubeText(2, identityColour);
    QStringList files;
    for (const char* name : {"A.cube", "B.cube", "C.cube", "D.cube"}) {
        files.append(work.file(QString::fromLatin1(name)));
        ASSERT_TRUE(writeFile(files.back(), cube));
    }
    ASSERT_TRUE(writeFile(work.file(QStringLiteral("Titled.cube")), "TITLE \"Warm\"\n" + cube));
    auto controller = makeController();
    controller->importFiles(files);
    EXPECT_EQ(controller->status(), L10n::lutImportStatus(4, 0));
    auto names = [&] {
        QStringList out;
        for (const auto& item : store.items()) out.append(item.displayName);
        return out;
    };

    // Moves the row at offset 3 to the front, turning A B C D into D A B C.
    controller->move({3}, 0);
    EXPECT_EQ(names(), (QStringList{"D", "A", "B", "C"}));
    // The offsets refer to the list D A B C before the call. Taking 3 first and then 1 removes C
    // and A; in the other order C would have moved to offset 2, and offset 3 would point past the
    // end.
    controller->deleteItems({1, 3});
    EXPECT_EQ(names(), (QStringList{"D", "B"}));

    const QUuid first = store.items()[0].id;
    const QUuid last = store.items()[1].id;
    EXPECT_FALSE(controller->canMoveUp(first));
    EXPECT_TRUE(controller->canMoveDown(first));
    EXPECT_TRUE(controller->canMoveUp(last));
    EXPECT_FALSE(controller->canMoveDown(last));
    // The single row left is first and last at once, so neither button may work.
    controller->deleteLUT(last);
    EXPECT_FALSE(controller->canMoveUp(first));
    EXPECT_FALSE(controller->canMoveDown(first));

    // The file name is shown when it differs from the display name, and left out when it would
    // repeat it.
    EXPECT_FALSE(LUTLibraryController::showsFileName({QUuid(), "Warm", "Warm", 0}));
    EXPECT_TRUE(LUTLibraryController::showsFileName({QUuid(), "Warm", "Titled.cube", 0}));

    // Nothing to import gets a text of its own instead of a count of zero.
    controller->importFiles({});
    EXPECT_EQ(controller->status(), QStringLiteral("lut.noCubeFiles"));
}

// The result names each skipped file and why, one a line; a long list is cut after
// kSkippedFilesListed with the number left out.
TEST_F(LUTLibraryControllerTest, TheImportResultNamesEachSkippedFileAndWhy) {
    // The wording itself is checked here, so the real texts are needed; TearDown resets the
    // switch.
    L10n::setKeysAsTextsForTesting(false);
    const QString good = work.file(QStringLiteral("Good.cube"));
    ASSERT_TRUE(writeFile(good, cubeText(2, identityColour)));
    const QString notes = work.file(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeFile(notes, "hello"));
    QStringList chosen{good, notes};
    // One bad file more than the list holds, plus notes.txt, makes kSkippedFilesListed + 2 skipped
    // files. The list is thus cut, with 2 left over for its last line.
    for (int i = 0; i < LUTLibraryController::kSkippedFilesListed + 1; ++i) {
        const QString bad = work.file(QStringLiteral("bad-%1.cube").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(writeFile(bad, "LUT_3D_SIZE 2\n0 0 x\n"));
        chosen.append(bad);
    }
    auto controller = makeController();
    controller->importFiles(chosen);
    ASSERT_TRUE(controller->status());
    const QStringList lines = controller->status()->split(QLatin1Char('\n'));
    const int skipped = LUTLibraryController::kSkippedFilesListed + 2;
    // One line for the counts, kSkippedFilesListed lines for files and one for the remainder.
    ASSERT_EQ(lines.size(), 1 + LUTLibraryController::kSkippedFilesListed + 1) << qPrintable(*controller->status());
    EXPECT_EQ(lines[0], L10n::lutImportStatus(1, skipped));
    EXPECT_EQ(lines[1], QStringLiteral("notes.txt: not a .cube file"));
    EXPECT_EQ(lines[2], QStringLiteral("bad-00.cube: Line 2: Invalid number \u201Cx\u201D"));
    EXPECT_EQ(lines.back(), QStringLiteral("\u2026and 2 more"));

    controller->importFiles({good});  // nothing skipped: the counts alone
    EXPECT_EQ(controller->status(), L10n::lutImportStatus(1, 0));
}

// A change the library cannot write is shown, not taken for done.
TEST_F(LUTLibraryControllerTest, AChangeThatCannotBeSavedIsShown) {
    const QString file = work.file(QStringLiteral("A.cube"));
    ASSERT_TRUE(writeFile(file, cubeText(2, identityColour)));
    auto controller = makeController();
    // The same file twice gives two rows, saved before the fault is set; moving one down later
    // needs the second.
    controller->importFiles({file, file});
    // Fails just the rename of catalog.json, while 0 lets other writes through. The cube's own
    // copy can be written, so what fails is saving the list.
    setAtomicWriteFaultForTesting([](const QString& path, AtomicWriteStep step) {
        return path.endsWith(QLatin1String("catalog.json")) && step == AtomicWriteStep::rename ? EIO : 0;
    });
    controller->importFiles({file});
    EXPECT_EQ(controller->status(), QStringLiteral("lut.saveFailed"));
    // The third LUT must not stay in the list, since the catalogue on disk does not hold it.
    EXPECT_EQ(store.items().size(), 2u);
    // Replaces the status with another text, so that the next "saveFailed" is known to come from
    // the move and not from the import before it.
    controller->importFiles({});
    controller->moveDown(store.items()[0].id);
    EXPECT_EQ(controller->status(), QStringLiteral("lut.saveFailed"));
    // The fault is set for the whole process. Left in place, it would make catalogue writes fail
    // in later tests.
    setAtomicWriteFaultForTesting(nullptr);
}

}  // namespace
