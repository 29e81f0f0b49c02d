/*
 * Checks which access a window holds after opening a photo from outside its library. It is either
 * the folder, whose grant is also stored for later windows, or just the photo when the folder is
 * refused. RefusingGate replaces the shared gate to refuse chosen folders and count starts against
 * stops, and UnreadableFile creates the condition under which a panel asks the user. The tests
 * open photos or select folders, then compare the window's transient access, the stored grants and
 * the gate's balance.
 */
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <QFile>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace quill;

namespace {

using M = MacWorkspaceModel;

// A gate that refuses the folders it is told to, counting like the real one.
class RefusingGate final : public FileAccessGate {
public:
    // Becomes the shared gate for as long as it lives, so it must exist before a window starts any
    // access and outlive the windows that stop theirs.
    RefusingGate() { FileAccessGate::setSharedForTesting(this); }
    ~RefusingGate() override { FileAccessGate::setSharedForTesting(nullptr); }
    QSet<QString> refused;
    bool startAccessing(const QString& path) override {
        // A refused path never reaches the base class, so it does not count as started. Entries in
        // refused must be standardized paths, or they will not match.
        return !refused.contains(standardizedPath(path)) && FileAccessGate::startAccessing(path);
    }
    // Accesses started and not yet stopped; 0 means that everything was given back.
    std::int64_t held() const { return startedCount() - stoppedCount(); }
};

// Makes a file unreadable to this thread, also when the tests run as root: the
// mode allows nothing and, while this lives, the thread lacks the capabilities
// that let root read anyway.
class UnreadableFile {
public:
    explicit UnreadableFile(const QString& path) {
        ::chmod(QFile::encodeName(path).constData(), 0);
        ::syscall(SYS_capget, &header_, saved_);
        // Version 3 of the capability interface splits the sets into two 32-bit halves, hence two
        // structs. Working on a copy leaves saved_ intact for the destructor.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Clears just the effective bits. The capabilities stay permitted, which is what allows
        // the destructor to raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, reduced);
    }
    // Restores the capabilities but not the mode, so the file stays at mode 0 afterwards.
    ~UnreadableFile() { ::syscall(SYS_capset, &header_, saved_); }

private:
    // The pid 0 means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

bool settle(const MacWorkspaceModel& m) {
    return test::settleWorkspace(m);
}

// The gate is a member, so windows declared after the fixture are destroyed while it is still
// installed and their stops are counted.
struct ExternalFixture : test::WorkspaceFixture {
    test::FolderFixture disk;
    RefusingGate gate;
    qsizetype storedGrants() {
        // A key that was never written counts as no grants.
        return environment.defaults().dataArray(M::externalFolderBookmarksKey).value_or(QByteArrayList{}).size();
    }
};

// A folder-access panel that stays open until the test answers it.
class HeldPanelUi final : public WorkspaceUi {
public:
    bool shown = false;
    // Two levels: an empty outer value means the panel is still open, an empty inner one that the
    // user cancelled.
    std::optional<std::optional<QString>> answer;
    QCoro::Task<std::optional<QString>> chooseFolder(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> askForFolderAccess(QString, QString, QString) override {
        shown = true;
        while (!answer) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        co_return *answer;
    }
    void beep() override {}
};

}  // namespace

TEST(ExternalPhoto, ThePanelAsksOnlyWhenTheFoldersOtherPhotosCannotBeRead) {
    struct Case {
        const char* name;
        bool unreadableSibling;
        std::optional<QString> answer;  // relative to the temporary folder
        int panels;
        std::optional<QString> heldFolder;
    };
    // The photo's folder is refused in every row, so what decides about the panel is whether b.jpg
    // can be read. The readable notes.txt is there in each case and must not matter.
    const Case cases[] = {
        {"only that photo", false, std::nullopt, 0, std::nullopt},
        {"cancelled", true, std::nullopt, 1, std::nullopt},
        {"granted", true, QStringLiteral("Granted"), 1, QStringLiteral("Granted")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExternalFixture f;
        // The user grants the folder above the photo's.
        const QString photo = f.disk.makeFile(QStringLiteral("Granted/Outside/a.jpg"));
        const QString folder = parentPath(photo);
        f.disk.makeFile(QStringLiteral("Granted/Outside/notes.txt"));
        // Refuses the photo's own folder but not "Granted" above it, so access to the folder the
        // user picks can still start.
        f.gate.refused.insert(folder);
        std::optional<UnreadableFile> sibling;
        if (c.unreadableSibling) sibling.emplace(f.disk.makeFile(QStringLiteral("Granted/Outside/b.jpg")));
        if (c.answer) f.ui->accessAnswers.push_back(f.disk.file(*c.answer));
        const auto m = f.make();
        m->openImageFile(photo);
        // Ends the reduced rights right after the opening, so the rest of the test runs with the
        // thread's normal ones.
        sibling.reset();

        // The panel must start in the photo's folder, even though the user then picks the one
        // above.
        EXPECT_EQ(f.ui->accessStartFolders, c.panels ? QStringList{folder} : QStringList{});
        EXPECT_EQ(m->selectedFolderURL(), folder);
        EXPECT_EQ(m->selectedImageURL(), photo);
        const auto held = c.heldFolder ? std::optional(f.disk.file(*c.heldFolder)) : std::nullopt;
        EXPECT_EQ(m->transientFolderURL(), held);
        EXPECT_EQ(m->transientFolderAccessing(), held.has_value());
        // The photo's own access and a folder's exclude each other here.
        EXPECT_EQ(m->transientFileURL(), held ? std::nullopt : std::optional(photo));
        EXPECT_EQ(f.storedGrants(), held ? 1 : 0);
        ASSERT_TRUE(settle(*m));
        EXPECT_EQ(f.gate.held(), 1);  // the folder's or else the photo's own
    }
}

TEST(ExternalPhoto, AGrantStoredOnceServesLaterWindowsWithoutAPanel) {
    ExternalFixture f;
    const QString first = f.disk.makeFile(QStringLiteral("Trip/a.jpg"));
    // Lies below the folder of the first photo, so the grant stored for "Trip" covers it too.
    const QString second = f.disk.makeFile(QStringLiteral("Trip/Day2/b.jpg"));
    const auto m = f.make();
    m->openImageFile(first);
    EXPECT_EQ(m->transientFolderURL(), parentPath(first));
    EXPECT_EQ(f.storedGrants(), 1);

    const auto n = f.make();  // another window
    n->openImageFile(second);
    EXPECT_EQ(n->transientFolderURL(), parentPath(first));  // the grant's folder, not a new one
    EXPECT_FALSE(n->transientFileURL());
    EXPECT_EQ(f.storedGrants(), 1);
    EXPECT_TRUE(f.ui->accessStartFolders.isEmpty());
    EXPECT_EQ(n->selectedImageURL(), second);
    ASSERT_TRUE(settle(*m) && settle(*n));
}

TEST(ExternalPhoto, APhotoInsideTheLibraryGivesTransientAccessUp) {
    ExternalFixture f;
    const QString library = f.disk.makeFolder(QStringLiteral("Library"));
    const QString inside = f.disk.makeFile(QStringLiteral("Library/Day/p.jpg"));
    const QString outside = f.disk.makeFile(QStringLiteral("Outside/o.jpg"));
    const auto m = f.make();
    m->addLibraryRoot(library);
    m->openImageFile(outside);
    // Makes sure there is transient access to lose; otherwise the checks below would prove
    // nothing.
    ASSERT_TRUE(m->transientFolderURL());

    m->openImageFile(inside);
    EXPECT_FALSE(m->transientFolderURL());
    EXPECT_FALSE(m->transientFileURL());
    EXPECT_EQ(m->selectedFolderURL(), parentPath(inside));
    EXPECT_EQ(m->selectedImageURL(), inside);
    ASSERT_TRUE(settle(*m));
    EXPECT_EQ(f.gate.held(), 1);  // the root's own access
}

TEST(ExternalPhoto, SelectingAFolderOutsideWhatIsHeldGivesTheAccessUp) {
    struct Case {
        const char* name;
        bool folderHeld;  // else only the photo is
        const char* selected;
        bool kept;
    };
    // "OutsideToo" begins with the same letters as "Outside" without being inside it, so comparing
    // paths as plain text prefixes would fail the last row.
    const Case cases[] = {
        {"held folder itself", true, "Outside", true},
        {"inside the held folder", true, "Outside/Sub", true},
        {"elsewhere", true, "Elsewhere", false},
        {"photo's folder", false, "Outside", true},
        {"inside the photo's folder", false, "Outside/Sub", true},
        {"beside the photo's folder", false, "OutsideToo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExternalFixture f;
        const QString photo = f.disk.makeFile(QStringLiteral("Outside/a.jpg"));
        for (const char* name : {"Outside/Sub", "Elsewhere", "OutsideToo"}) f.disk.makeFolder(QString::fromUtf8(name));
        // With the folder refused and no unreadable sibling, the window falls back to the photo
        // alone without a panel.
        if (!c.folderHeld) f.gate.refused.insert(parentPath(photo));
        const auto m = f.make();
        m->openImageFile(photo);
        ASSERT_EQ(m->transientFolderAccessing(), c.folderHeld);
        ASSERT_EQ(m->transientFileAccessing(), !c.folderHeld);

        m->selectFolder(f.disk.file(QString::fromUtf8(c.selected)));
        EXPECT_EQ(m->transientFolderAccessing() || m->transientFileAccessing(), c.kept);
        ASSERT_TRUE(settle(*m));
        EXPECT_EQ(f.gate.held(), c.kept ? 1 : 0);
        // Where the selection already gave the access up, releasing again must not add a second
        // stop, or the two counts would differ.
        m->releaseTransientAccess();
        EXPECT_EQ(f.gate.startedCount(), f.gate.stoppedCount());
    }
}

TEST(ExternalPhoto, APanelAnsweredAfterAnotherPhotoWasOpenedChangesNothing) {
    test::IsolatedEnvironment environment;
    ProfileStore profiles{environment.defaults()};
    test::FolderFixture disk;
    RefusingGate gate;
    const auto ui = std::make_shared<HeldPanelUi>();
    const auto m = MacWorkspaceModel::create({std::make_shared<test::FakeEditorSessionFactory>(), ui, &profiles});
    const QString first = disk.makeFile(QStringLiteral("Locked/a.jpg"));
    const QString second = disk.makeFile(QStringLiteral("Open/b.jpg"));
    disk.makeFolder(QStringLiteral("Chosen"));
    // The refusal and the unreadable c.jpg below are both needed to bring up the panel.
    gate.refused.insert(parentPath(first));
    {
        // Unreadable just while the first photo is opened; the panel stays open beyond this block.
        UnreadableFile sibling(disk.makeFile(QStringLiteral("Locked/c.jpg")));
        m->openImageFile(first);
    }
    ASSERT_TRUE(ui->shown);
    // This folder is not refused, so the window takes it at once and stores its grant while the
    // first panel is still waiting.
    m->openImageFile(second);
    ui->answer = disk.file(QStringLiteral("Chosen"));
    // The user's grant is kept for later, but the window stays with the second photo.
    ASSERT_TRUE(test::waitUntil([&] {
        // One grant comes from opening the second photo, the other from the late answer. The wait
        // is needed because the panel notices its answer only at its next 2 ms poll.
        return environment.defaults().dataArray(M::externalFolderBookmarksKey).value_or(QByteArrayList{}).size() == 2;
    }));
    // Only the second photo's folder is held: the chosen folder's grant is stored, but no access
    // to it stays open.
    EXPECT_EQ(gate.held(), 1);

    EXPECT_EQ(m->transientFolderURL(), parentPath(second));
    EXPECT_EQ(m->selectedFolderURL(), parentPath(second));
    EXPECT_EQ(m->selectedImageURL(), second);
    ASSERT_TRUE(settle(*m));
}
