/*
 * Drives the folder, warning and export dialogs through their real widgets and checks what each
 * hands back. A test starts a small coroutine that awaits the dialog, so the test body runs on,
 * finds the visible top-level window and operates it as a person would. The coroutine stores its
 * answer in a shared optional, and the test waits for that optional to fill before it reads it.
 * Where the answer is itself optional, the outer level means the dialog has finished and the inner
 * one tells a choice from a cancel. The order is fixed: wait for the window, act on it, then wait
 * for the answer.
 */
#include "Views/MainWindow/WorkspaceDialogs.h"
#include "Views/MainWindow/ExportSaveAccessoryPanelView.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

using namespace quill;

namespace {

// Looks among the visible windows only, so a dialog that was closed but still exists is passed
// over. Gives null when none is up, which lets waitUntil poll it.
QFileDialog* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Runs chooseFolder and answers the dialog with `answer` (accept with a folder,
// or cancel when none); returns what the panel gave.
std::optional<std::optional<QString>> choose(WorkspaceDialogs& dialogs, const std::optional<QString>& answer) {
    // Held by a shared pointer because this function can return early while the coroutine is still
    // suspended; its later write then still has a live target.
    auto result = std::make_shared<std::optional<std::optional<QString>>>();
    // The lambda captures nothing and takes what it needs as parameters: parameters are kept in
    // the coroutine frame, while captures would vanish with the temporary lambda at the end of
    // this statement. The reference to the dialogs object still has to outlive the coroutine.
    [](WorkspaceDialogs& d, std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<> {
        auto choosing = d.chooseFolder(QStringLiteral("Choose a folder"));
        *out = co_await choosing;
    }(dialogs, result);
    // ASSERT macros need a void function, so a panel that never appears is reported as an empty
    // outer optional, which the caller asserts on.
    if (!test::waitUntil([] { return shownDialog() != nullptr; })) return std::nullopt;
    QFileDialog* dialog = shownDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a folder"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    if (answer) {
        dialog->setDirectory(*answer);
        dialog->selectFile(*answer);
        // QFileDialog makes accept() protected. The call through QDialog is allowed and, being
        // virtual, still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    } else {
        static_cast<QDialog*>(dialog)->reject();
    }
    // A timeout needs no check here: the outer optional then stays empty and the caller's
    // assertion fails.
    test::waitUntil([&] { return result->has_value(); });
    return *result;
}

}  // namespace

TEST(WorkspaceDialogs, TheFolderPanelAnswersWithTheChosenFolderOrNone) {
    test::TempDir dir;
    QWidget window;
    window.show();
    WorkspaceDialogs dialogs(&window);
    const auto chosen = choose(dialogs, dir.path());
    // The first check says the panel finished, the second that it gave a folder and not a cancel.
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(*chosen);
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    EXPECT_EQ(QDir(**chosen).canonicalPath(), QDir(dir.path()).canonicalPath());

    // Asks through the same WorkspaceDialogs object, so this also shows that a second panel can
    // open after the first was answered. Finished with an empty inner value is how a cancel looks.
    const auto cancelled = choose(dialogs, std::nullopt);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
}

namespace {

QMessageBox* shownBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    }
    return nullptr;
}

}  // namespace

// The profile warning names the profile, offers the confirm button first and
// Cancel second, and answers true only for the first button.
TEST(WorkspaceDialogs, TheProfileWarningConfirmsOnlyWithItsFirstButton) {
    QWidget window;
    window.show();
    WorkspaceDialogs dialogs(&window);
    struct Case {
        const char* name;
        int button;  // -1: closed with Escape
        bool confirmed;
    };
    // The three cases share one window and one dialogs object, so each box must be gone before the
    // next is looked up.
    for (const Case c : {Case{"confirm", 0, true}, Case{"cancel", 1, false}, Case{"escape", -1, false}}) {
        SCOPED_TRACE(c.name);
        // A fresh optional per case; a reused one would already hold a value and end the wait at
        // once.
        auto answer = std::make_shared<std::optional<bool>>();
        [](WorkspaceDialogs& d, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            auto asking = d.confirmProfileApply(QStringLiteral("Archive"));
            *out = co_await asking;
        }(dialogs, answer);
        ASSERT_TRUE(test::waitUntil([] { return shownBox() != nullptr; }));
        QMessageBox* box = shownBox();
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), L10n::text("editor.profileApplyWarningTitle"));
        EXPECT_EQ(box->informativeText(), L10n::editorProfileApplyWarningMessage(QStringLiteral("Archive")));
        const auto buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 2);
        // The buttons are fetched by role and not by position in the list, which also pins that
        // the default button confirms and the escape button cancels.
        QAbstractButton* confirm = box->defaultButton();
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->text(), L10n::text("editor.profileApplyWarningConfirm"));
        QAbstractButton* cancel = box->escapeButton();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->text(), L10n::text("common.cancel"));
        if (c.button == 0) confirm->click();
        if (c.button == 1) cancel->click();
        // Ends the box without a click on either button, which has to count as a refusal.
        if (c.button == -1) box->reject();
        ASSERT_TRUE(test::waitUntil([&] { return answer->has_value(); }));
        // The first star goes through the shared pointer, the second through the optional.
        EXPECT_EQ(**answer, c.confirmed);
    }
}

// The export panel suggests the name in the format of its extension; a name
// typed without one takes the chosen format's, and the accessory gives the format.
TEST(WorkspaceDialogs, TheExportPanelGivesTheChosenFormatAndCompletesTheName) {
    test::TempDir dir;
    QWidget window;
    window.show();
    WorkspaceDialogs dialogs(&window);
    auto result = std::make_shared<std::optional<std::optional<MacExportSavePanelResult>>>();
    [](WorkspaceDialogs& d, QString folder,
       std::shared_ptr<std::optional<std::optional<MacExportSavePanelResult>>> out) -> QCoro::Task<> {
        auto asking = d.presentExportSavePanel(QStringLiteral("scan.heic"), Bitmap::allocate(4, 4).value(),
                                               std::nullopt, false, folder, std::nullopt);
        *out = co_await asking;
    }(dialogs, dir.path(), result);
    ASSERT_TRUE(test::waitUntil([] { return shownDialog() != nullptr; }));
    QFileDialog* dialog = shownDialog();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // The suggested "scan.heic" alone selects this filter; nothing has touched the popup yet.
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("HEIC (*.heic *.heif)"));
    auto* accessory = dialog->findChild<ExportSaveAccessoryPanelView*>();
    ASSERT_TRUE(accessory);
    QComboBox* popup = accessory->formatPopup();
    popup->setCurrentIndex(2);
    // setCurrentIndex does not emit activated(), which Qt reserves for a choice made by the user,
    // so the signal is sent by hand to act like one.
    Q_EMIT popup->activated(2);
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("PNG (*.png)"));
    // This is the object name of the line edit inside Qt's own file dialog, so the lookup needs
    // the widget version of the dialog and not a native one.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(field);
    // A full path with no extension: "chosen" has to come back as "chosen.png", since PNG was
    // picked last, although the suggestion was a .heic name.
    field->setText(dir.file(QStringLiteral("chosen")));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(**result);
    EXPECT_EQ(QFileInfo((**result)->url).fileName(), QStringLiteral("chosen.png"));
    EXPECT_EQ((**result)->format, ExportSaveFormat::png);
    // The quality is reported for PNG as well; the test never sets it, so this is the value the
    // panel starts with.
    EXPECT_DOUBLE_EQ((**result)->quality, 0.92);
}

// Typing "portrait-x4.png" with JPEG chosen writes a PNG under that name: the typed
// extension chooses the format, in the popup as it is typed and in the result. An
// extension of no format offered is replaced only once the person agreed.
TEST(WorkspaceDialogs, TheExportPanelWritesTheNameTypedAndAnExtensionTypedChoosesTheFormat) {
    struct Case {
        const char* suggested;
        // With true, even .jpg counts as an extension not offered: "cutout.jpg" leads to the
        // question and, once agreed, to "cutout.png".
        bool forcePNG;
        const char* typed;
        const char* written;  // none: cancelled
        // Not compared in the cancelled row, which leaves the loop body before the final checks.
        ExportSaveFormat format;
        int question;  // -1 none asked; else 0 = agree, 1 = cancel
    };
    // Extensions match whatever their case, and the typed spelling is kept: "portrait-x4.JPEG"
    // selects JPEG and stays as it is. An unknown extension is replaced, not added to, so
    // "scan.tif" becomes "scan.jpg" and not "scan.tif.jpg".
    const Case cases[] = {
        {"portrait.jpg", false, "portrait-x4.png", "portrait-x4.png", ExportSaveFormat::png, -1},
        {"portrait.png", false, "portrait-x4.JPEG", "portrait-x4.JPEG", ExportSaveFormat::jpeg, -1},
        {"portrait.jpg", false, "portrait-x4.heif", "portrait-x4.heif", ExportSaveFormat::heic, -1},
        {"portrait.jpg", false, "portrait-x4", "portrait-x4.jpg", ExportSaveFormat::jpeg, -1},
        {"portrait.jpg", false, "scan.tif", "scan.jpg", ExportSaveFormat::jpeg, 0},
        {"portrait.jpg", false, "scan.tif", nullptr, ExportSaveFormat::jpeg, 1},
        {"cutout.png", true, "cutout.jpg", "cutout.png", ExportSaveFormat::png, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        test::TempDir dir;
        QWidget window;
        window.show();
        WorkspaceDialogs dialogs(&window);
        auto result = std::make_shared<std::optional<std::optional<MacExportSavePanelResult>>>();
        [](WorkspaceDialogs& d, QString suggested, bool forcePNG, QString folder,
           std::shared_ptr<std::optional<std::optional<MacExportSavePanelResult>>> out) -> QCoro::Task<> {
            auto asking = d.presentExportSavePanel(suggested, Bitmap::allocate(4, 4).value(), std::nullopt, forcePNG,
                                                   folder, std::nullopt);
            *out = co_await asking;
        }(dialogs, QString::fromLatin1(c.suggested), c.forcePNG, dir.path(), result);
        ASSERT_TRUE(test::waitUntil([] { return shownDialog() != nullptr; }));
        QFileDialog* dialog = shownDialog();
        auto* accessory = dialog->findChild<ExportSaveAccessoryPanelView*>();
        ASSERT_TRUE(accessory);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(field);
        // Selecting everything makes the first key replace the suggested name. Real key presses
        // matter because setText() does not emit textEdited().
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));  // typed, as a person does
        // The format may switch at some key on the way, but that must not write a completed name
        // back into the field.
        EXPECT_EQ(field->text(), QString::fromLatin1(c.typed)) << "the name changed while it was typed";
        // Rows with a question are left out, as their typed extension stands for no format the
        // panel offers.
        if (c.question == -1) {
            EXPECT_EQ(accessory->options().format, c.format) << "the popup does not show the typed format";
        }
        // The question is answered further down in this same function, so accept() has to return
        // while the box is still open.
        static_cast<QDialog*>(dialog)->accept();
        if (c.question >= 0) {
            ASSERT_TRUE(test::waitUntil([] { return shownBox() != nullptr; })) << "no question before renaming";
            QMessageBox* box = shownBox();
            // The cancelled row has no written name, so the name the question proposes is spelled
            // out for it.
            EXPECT_TRUE(box->text().contains(QString::fromLatin1(c.question == 0 ? c.written : "scan.jpg")));
            const QString answer = c.question == 0 ? L10n::text("export.saveUnderName") : L10n::text("common.cancel");
            // If no button carries the expected text, nothing is clicked and the wait below fails.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer) b->click();
        }
        ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
        if (!c.written) {
            EXPECT_FALSE(**result);
            continue;
        }
        ASSERT_TRUE(**result);
        EXPECT_EQ(QFileInfo((**result)->url).fileName(), QString::fromLatin1(c.written));
        EXPECT_EQ((**result)->format, c.format);
    }
}

// Typing the photo's own name, with or without its extension, is refused in the
// panel before anything asks about replacing it: a warning says an export cannot
// replace the photo, the panel stays open, and another name is then written.
TEST(WorkspaceDialogs, TheExportPanelsRefuseThePhotoItselfBeforeAskingToReplaceIt) {
    struct Case {
        bool plainPanel;
        const char* typed;
    };
    // "portrait" has no extension and is completed to "portrait.jpg" from the suggested format, so
    // it must be caught after completion, not as typed.
    const Case cases[] = {{false, "portrait.jpg"}, {false, "portrait"}, {true, "portrait.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        test::TempDir dir;
        const QString photo = dir.file(QStringLiteral("portrait.jpg"));
        // The file has to exist, or a question about replacing it would have no cause to appear.
        test::writeFile(photo, QByteArray("photo"));
        QWidget window;
        window.show();
        WorkspaceDialogs dialogs(&window);
        auto result = std::make_shared<std::optional<std::optional<QString>>>();
        [](WorkspaceDialogs& d, bool plain, QString folder, QString photo,
           std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<> {
            if (plain) {
                auto asking = d.chooseExportFile(QStringLiteral("portrait_ST.jpg"), false, folder, photo);
                *out = co_await asking;
            } else {
                auto asking = d.presentExportSavePanel(QStringLiteral("portrait_ST.jpg"), Bitmap::allocate(4, 4).value(),
                                                       std::nullopt, false, folder, photo);
                // The two panels answer with different types; this one is reduced to its path so
                // that both cases share the checks below.
                const std::optional<MacExportSavePanelResult> answer = co_await asking;
                *out = answer ? std::optional<QString>(answer->url) : std::nullopt;
            }
        }(dialogs, c.plainPanel, dir.path(), photo, result);
        ASSERT_TRUE(test::waitUntil([] { return shownDialog() != nullptr; }));
        QFileDialog* dialog = shownDialog();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(field);
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));  // typed, as a person does
        // Every box shown is read and closed (a question answered "no"), whichever
        // loop it runs in.
        QStringList shown;
        // Declared after the list it fills, so it is destroyed first and cannot fire into a dead
        // list when an assertion returns early.
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&shown] {
            if (QMessageBox* box = shownBox()) {
                shown << box->text();
                box->reject();
            }
        });
        answering.start(10);
        static_cast<QDialog*>(dialog)->accept();
        ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty() && shownBox() == nullptr; }));
        answering.stop();
        // Joining the texts also counts the boxes: a second one would add " | " and its text, and
        // the comparison would fail.
        EXPECT_EQ(shown.join(QStringLiteral(" | ")).toStdString(), L10n::text("status.exportCopiesOnly").toStdString())
            << "not refused before the question";
        EXPECT_TRUE(dialog->isVisible()) << "the panel closed on the refused name";
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(test::readFile(photo), QByteArray("photo"));

        // Goes on in the same open panel. No "copy.jpg" exists, so no box is expected, and the
        // answering timer is already stopped.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("copy.jpg"));
        static_cast<QDialog*>(dialog)->accept();
        ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
        ASSERT_TRUE(**result);
        EXPECT_EQ(QFileInfo(***result).fileName(), QStringLiteral("copy.jpg"));
    }
}
