// A photo whose sidecar cannot be written (a full disk, a read-only folder, no
// permission): the status line says so with the reason, and its edits stay with it
// across switching photos until a write succeeds.
#include "Library/MacWorkspaceModel.h"

#include "Editor/UnsavedEdits.h"
#include "Library/LibraryTestSupport.h"
#include "Model/EditSidecarDocument.h"
#include "Platform/AtomicFile.h"
#include "Platform/L10n.h"
#include "Support/ImageFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace quill;

namespace {

constexpr double kExposure = 1.1;

// One window with the real editor on the photos a.jpg and b.jpg of `folder`.
struct RealWorkspace {
    test::IsolatedEnvironment environment;
    ProfileStore profiles{environment.defaults()};
    std::shared_ptr<MacWorkspaceModel> m = MacWorkspaceModel::create(
        {std::make_shared<EditorViewModelSessionFactory>(), std::make_shared<test::FakeWorkspaceUi>(), &profiles});
    std::shared_ptr<EditorViewModel> editor = m->editor().viewModel();
    QString a;
    QString b;

    explicit RealWorkspace(const QString& folder)
        : a(folder + QStringLiteral("/a.jpg")), b(folder + QStringLiteral("/b.jpg")) {
        UnsavedEdits::shared().clearForTesting();
    }
    ~RealWorkspace() {
        test::waitUntil([&] { return m->openImageTask().isFinished() && editor->fileDecodeTask().isFinished(); });
        editor->closeSession();
        EditorViewModel::waitForMaskWrites();
        UnsavedEdits::shared().clearForTesting();
    }
    bool open(const QString& photo) {
        m->selectImage(photo);
        return test::waitUntil([&] {
            return m->openImageTask().isFinished() && editor->fileDecodeTask().isFinished() &&
                   !editor->isAwaitingFullImage() && editor->sourceImageURL() == photo;
        });
    }
    void setExposure(double value) {
        EditAdjustments edited = editor->adjustments();
        edited.exposure = value;
        editor->registerAdjustmentUndo();
        editor->setAdjustments(edited);
    }
};

void writePhotos(const QString& folder) {
    test::writeFixture(folder + QStringLiteral("/a.jpg"), test::makeJpeg(test::quadrantPattern(64, 48)));
    test::writeFixture(folder + QStringLiteral("/b.jpg"), test::makeJpeg(test::quadrantPattern(48, 64)));
}

QString failureText(const char* reasonKey) {
    return L10n::format("status.withReason", L10n::text("status.saveFailed"), L10n::text(reasonKey));
}

// Open a, set Exposure, switch to b and back to a, where a's sidecar cannot be
// written for `reasonKey`. Returns what went wrong, empty when all held.
QString switchAwayAndBack(RealWorkspace& w, const char* reasonKey) {
    const std::optional<EditSidecarDocument> stored = EditSidecarDocument::load(w.a).document;
    if (!w.open(w.a)) return QStringLiteral("a did not open");
    w.setExposure(kExposure);
    if (!w.open(w.b)) return QStringLiteral("b did not open");
    if (w.m->statusText() != failureText(reasonKey) || !w.m->statusIsError())
        return QStringLiteral("after leaving a the status line says \"%1\"").arg(w.m->statusText().value_or(QString()));
    if (!UnsavedEdits::shared().contains(w.a)) return QStringLiteral("a's edits are not kept");
    if (!w.open(w.a)) return QStringLiteral("a did not open again");
    if (w.editor->adjustments().exposure != kExposure)
        return QStringLiteral("back on a the exposure is %1").arg(w.editor->adjustments().exposure);
    if (!w.editor->hasUnsavedChanges()) return QStringLiteral("back on a the photo is clean");
    const std::optional<StatusMessage> status = w.editor->statusMessage();
    if (!status || status->key != QStringLiteral("status.saveFailed") || status->reasonKey != QLatin1String(reasonKey))
        return QStringLiteral("back on a the editor says \"%1\"").arg(status ? status->text() : QString());
    if (EditSidecarDocument::load(w.a).document != stored) return QStringLiteral("a's stored sidecar changed");
    return {};
}

}  // namespace

// The three reasons a person can act on, injected where the sidecar is written.
// Once the disk takes writes again, the next save writes the kept edits.
TEST(WorkspaceKeptEdits, AFailedSaveSaysWhyAndKeepsTheEditsUntilAWriteSucceeds) {
    struct Case {
        int error;
        const char* reasonKey;
    };
    for (const Case c : {Case{ENOSPC, "status.writeFailure.noSpace"}, Case{EROFS, "status.writeFailure.readOnly"},
                         Case{EACCES, "status.writeFailure.noPermission"}}) {
        SCOPED_TRACE(c.reasonKey);
        test::TempDir folder;
        writePhotos(folder.path());
        RealWorkspace w(folder.path());
        bool failing = true;
        const QString sidecarFolder = folder.path() + QLatin1Char('/');
        setAtomicWriteFaultForTesting([&](const QString& path, AtomicWriteStep step) {
            return failing && step == AtomicWriteStep::create && path.startsWith(sidecarFolder) ? c.error : 0;
        });
        EXPECT_EQ(switchAwayAndBack(w, c.reasonKey).toStdString(), std::string());

        failing = false;
        ASSERT_TRUE(w.open(w.b));
        setAtomicWriteFaultForTesting(nullptr);
        EXPECT_FALSE(w.m->statusText());
        EXPECT_TRUE(test::waitUntil([] { return UnsavedEdits::shared().isEmpty(); }));
        const SidecarReadResult stored = EditSidecarDocument::load(w.a);
        ASSERT_TRUE(stored.document.has_value());
        EXPECT_EQ(stored.document->adjustments.exposure, kExposure);
        ASSERT_TRUE(w.open(w.a));
        EXPECT_FALSE(w.editor->hasUnsavedChanges());
        EXPECT_FALSE(w.editor->statusMessage());
    }
}

// A kept photo is written by the retry of another photo's save, never over a newer
// document of its own, and a failure that names no reason shows the message alone.
TEST(WorkspaceKeptEdits, ARetryWritesTheKeptEditsAndAnUnknownFailureHasNoReason) {
    test::TempDir folder;
    writePhotos(folder.path());
    RealWorkspace w(folder.path());
    bool failing = true;
    setAtomicWriteFaultForTesting([&](const QString& path, AtomicWriteStep step) {
        return failing && step == AtomicWriteStep::rename && path.contains(QStringLiteral("a.jpg")) ? EIO : 0;
    });
    ASSERT_TRUE(w.open(w.a));
    w.setExposure(kExposure);
    ASSERT_TRUE(w.open(w.b));
    EXPECT_EQ(w.m->statusText(), L10n::text("status.saveFailed"));
    ASSERT_TRUE(UnsavedEdits::shared().contains(w.a));

    failing = false;
    w.setExposure(0.25);
    ASSERT_TRUE(w.open(w.a));  // b's save retries a's kept edits first
    setAtomicWriteFaultForTesting(nullptr);
    EXPECT_TRUE(UnsavedEdits::shared().isEmpty());
    EXPECT_EQ(EditSidecarDocument::load(w.a).document.value_or(EditSidecarDocument{}).adjustments.exposure, kExposure);
    EXPECT_EQ(EditSidecarDocument::load(w.b).document.value_or(EditSidecarDocument{}).adjustments.exposure, 0.25);
    EXPECT_EQ(w.editor->adjustments().exposure, kExposure);
}

// A kept photo opened, edited further and left again: its newer state is what
// stays on disk and the photo is forgotten, even when the retry of its older kept
// state, queued just before, fails (the disk filled and emptied between the two).
TEST(WorkspaceKeptEdits, TheNewerSaveOfAKeptPhotoIsTheOneThatStays) {
    test::TempDir folder;
    writePhotos(folder.path());
    RealWorkspace w(folder.path());
    std::atomic<int> failuresLeft = 1000;  // asked on the writer thread
    setAtomicWriteFaultForTesting([&](const QString& path, AtomicWriteStep step) {
        return step == AtomicWriteStep::create && path.contains(QStringLiteral("a.jpg")) && failuresLeft-- > 0 ? ENOSPC : 0;
    });
    ASSERT_TRUE(w.open(w.a));
    w.setExposure(kExposure);
    ASSERT_TRUE(w.open(w.b));
    ASSERT_TRUE(w.open(w.a));
    ASSERT_EQ(w.editor->adjustments().exposure, kExposure);
    w.setExposure(0.6);
    failuresLeft = 1;  // the retry of the kept state fails, the newer save succeeds
    ASSERT_TRUE(w.open(w.b));
    EXPECT_FALSE(UnsavedEdits::shared().contains(w.a));
    QCoro::waitFor(UnsavedEdits::shared().retry());
    setAtomicWriteFaultForTesting(nullptr);
    EXPECT_EQ(EditSidecarDocument::load(w.a).document.value_or(EditSidecarDocument{}).adjustments.exposure, 0.6);
}

// Kept edits follow their photo when the workspace moves it to another folder,
// and are written there once that folder takes them.
TEST(WorkspaceKeptEdits, KeptEditsFollowAMovedPhoto) {
    test::TempDir folder;
    test::TempDir other;
    writePhotos(folder.path());
    RealWorkspace w(folder.path());
    const QString unwritable = folder.path() + QLatin1Char('/');
    setAtomicWriteFaultForTesting([&](const QString& path, AtomicWriteStep step) {
        return step == AtomicWriteStep::create && path.startsWith(unwritable) ? EROFS : 0;
    });
    ASSERT_TRUE(w.open(w.a));
    w.setExposure(kExposure);
    ASSERT_TRUE(w.open(w.b));
    ASSERT_TRUE(UnsavedEdits::shared().contains(w.a));

    QCoro::waitFor(w.m->copyOrMoveFiles({w.a}, other.path(), true));
    const QString moved = other.file(QStringLiteral("a.jpg"));
    ASSERT_TRUE(QFileInfo::exists(moved));
    EXPECT_FALSE(UnsavedEdits::shared().contains(w.a));
    QCoro::waitFor(UnsavedEdits::shared().retry());
    setAtomicWriteFaultForTesting(nullptr);
    EXPECT_TRUE(UnsavedEdits::shared().isEmpty());
    EXPECT_EQ(EditSidecarDocument::load(moved).document.value_or(EditSidecarDocument{}).adjustments.exposure, kExposure);
}

namespace {

// In a mount namespace of its own: args[0] becomes a read-only bind mount of itself
// ("readonly") or a small tmpfs filled to the last byte ("full"), with the photos a
// and b in it; then the switch away and back. Exit 0 when everything held, 77 when
// mounting is not permitted here, 1 otherwise (the reason on standard error).
const test::Helper unwritableFolder("unwritable-folder", [](const QStringList& args) {
    if (args.size() != 2) return 2;
    const QByteArray folder = QFile::encodeName(args[1]);
    const bool full = args[0] == QStringLiteral("full");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (full) {
        if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=256k") != 0) return 77;
        writePhotos(args[1]);
        QFile filler(args[1] + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly)) return 3;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
    } else {
        // Edited in an earlier session, before the folder became read-only: the
        // hidden folder already holds a sidecar, which stays as it was.
        writePhotos(args[1]);
        EditSidecarDocument earlier;
        earlier.sourceFileName = QStringLiteral("a.jpg");
        earlier.adjustments.exposure = 0.3;
        if (!EditSidecarDocument::write(earlier, args[1] + QStringLiteral("/a.jpg"))) return 3;
        if (::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return 77;
    }
    RealWorkspace w(args[1]);
    const QString fault = switchAwayAndBack(w, full ? "status.writeFailure.noSpace" : "status.writeFailure.readOnly");
    if (fault.isEmpty()) return 0;
    std::fprintf(stderr, "%s: %s\n", qPrintable(args[0]), qPrintable(fault));
    return 1;
});

}  // namespace

// The same on a real read-only folder and a real full disk, where the test may mount
// them (skipped elsewhere).
TEST(WorkspaceKeptEdits, OnARealReadOnlyFolderAndAFullDiskTheEditsStayAndTheReasonIsShown) {
    test::TempDir readOnly;
    test::TempDir full;
    const auto codes = test::runHelpers(QStringLiteral("unwritable-folder"),
                                        {{QStringLiteral("readonly"), readOnly.path()}, {QStringLiteral("full"), full.path()}});
    ASSERT_EQ(codes.size(), 2u);
    if (codes[0] == 77 || codes[1] == 77) GTEST_SKIP() << "mounting is not permitted here";
    EXPECT_EQ(codes[0], 0) << "read-only folder";
    EXPECT_EQ(codes[1], 0) << "full disk";
}
