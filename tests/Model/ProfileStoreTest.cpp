/*
 * Drives ProfileStore over isolated settings and compares three views: the list in memory, the
 * values it set, and what a later launch reads from the file. Constructing a store does much of
 * the work: it migrates older keys, drops retired profiles, sets unreadable lists aside and seeds
 * the built-in profile. Later edits save themselves, except setProfiles. Tests therefore prepare
 * the settings first, then build the store. Write faults come from a process-wide hook that must
 * be cleared again, and one test runs two helper processes on a single file.
 */
#include "Model/ProfileStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/PersonalNames.h"
#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

using namespace quill;

namespace {

const QUuid kBuiltIn = EditProfile::builtInJPEGExportID();
// An identifier the store drops when it loads a list; see the test on retired built-ins.
const QUuid kRetiredA = QUuid::fromString(QStringLiteral("A1111111-1111-1111-1111-111111111111"));
const QUuid kUser = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

// The sort order counts when a list is put straight into the settings or an existing profile is
// replaced. For a new profile upsert assigns its own number, so the value passed there is ignored.
EditProfile profile(const QUuid& id, qint64 sortOrder, const char* name = "Scans") {
    EditProfile p;
    p.id = id;
    p.name = QString::fromUtf8(name);
    p.sortOrder = sortOrder;
    return p;
}

// Produces the form the store reads under its current key. The order is kept as given, so a test
// can store an unsorted list and see it sorted on loading.
QByteArray encode(const std::vector<EditProfile>& profiles) {
    QJsonArray array;
    for (const EditProfile& p : profiles) array.append(p.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::vector<QUuid> ids(const std::vector<EditProfile>& profiles) {
    std::vector<QUuid> out;
    for (const EditProfile& p : profiles) out.push_back(p.id);
    return out;
}

class ProfileStoreTest : public ::testing::Test {
protected:
    UserDefaults& defaults() { return env_.defaults(); }

    // What the next launch finds: a fresh store over the settings file as written.
    std::unique_ptr<ProfileStore> relaunch() {
        // Opens the same file anew, so only what has reached the disk is visible. The settings are
        // a member because the returned store works on them; a second call replaces them, so a
        // store from an earlier call must not be used after that.
        reopened_ = std::make_unique<UserDefaults>(defaults().fileName());
        return std::make_unique<ProfileStore>(*reopened_);
    }

    // The list under the current key, as the next launch would decode it.
    std::vector<EditProfile> storedProfiles() {
        // Reads the live settings object, not the file: this shows what the store has set, while
        // relaunch() shows what survived.
        const auto data = defaults().data(ProfileStore::defaultsKey);
        EXPECT_TRUE(data);
        std::vector<EditProfile> out;
        for (const QJsonValue& v : QJsonDocument::fromJson(data.value_or(QByteArray())).array()) {
            auto p = EditProfile::fromJson(v.toObject());
            EXPECT_TRUE(p);
            if (p) out.push_back(*p);
        }
        return out;
    }

    // Declared before reopened_, so it is destroyed after it: the reopened settings are closed
    // before their environment goes away.
    test::IsolatedEnvironment env_;
    std::unique_ptr<UserDefaults> reopened_;
};

// Seeding places the built-in profile one below the smallest sort order; with no other profile
// that is -1. It is saved from the constructor, without any further call.
TEST_F(ProfileStoreTest, FirstLaunchSeedsTheBuiltInProfileAndSaves) {
    ProfileStore store(defaults());
    ASSERT_EQ(store.profiles().size(), 1u);
    EXPECT_EQ(store.profiles()[0], EditProfile::builtInJPEGExport(-1));
    EXPECT_FALSE(store.activeProfileID());
    EXPECT_FALSE(store.activeProfile());
    EXPECT_EQ(storedProfiles(), store.profiles());
    // No active profile is stored as an empty text, not as a missing key. The difference matters
    // when older keys are migrated.
    EXPECT_EQ(defaults().string(ProfileStore::activeKey), QString());
    EXPECT_FALSE(defaults().contains(ProfileStore::removedBundledKey));
    EXPECT_FALSE(defaults().contains(ProfileStore::unreadableBackupKey));
}

// A launch seeds the built-in profile if it is missing, so its deletion has to be recorded
// separately or it would come back each time. User profiles need no such record.
TEST_F(ProfileStoreTest, DeletingTheBuiltInProfileSurvivesARelaunch) {
    {
        ProfileStore store(defaults());
        store.upsert(profile(kUser, 0));
        store.deleteProfile(kUser);
        EXPECT_FALSE(defaults().contains(ProfileStore::removedBundledKey)) << "only the built-in profile is remembered";
        // Made active first, to show that deleting the active profile also clears the active
        // identifier.
        store.setActiveProfileID(kBuiltIn);
        store.deleteProfile(kBuiltIn);
        EXPECT_TRUE(store.profiles().empty());
        EXPECT_FALSE(store.activeProfileID());
        EXPECT_EQ(store.removedBuiltInIDs(), QSet<QUuid>{kBuiltIn});
    }
    const auto next = relaunch();
    EXPECT_TRUE(next->profiles().empty());
    EXPECT_EQ(next->removedBuiltInIDs(), QSet<QUuid>{kBuiltIn});
}

// The entries are read one by one: the unusable text is skipped, and the other, the built-in
// identifier in lower case, still prevents seeding.
TEST_F(ProfileStoreTest, RemovedBuiltInsIgnoreTextThatIsNoUuid) {
    defaults().set(ProfileStore::removedBundledKey,
                   QStringList{QStringLiteral("nonsense"), QStringLiteral("c3333333-3333-3333-3333-333333333333")});
    ProfileStore store(defaults());
    EXPECT_TRUE(store.profiles().empty());
    EXPECT_EQ(store.removedBuiltInIDs(), QSet<QUuid>{kBuiltIn});
}

// The active identifier names the retired profile, so dropping that profile must clear it as well.
// The stored list is compared right after construction, which shows that the purge does not wait
// for the next edit.
TEST_F(ProfileStoreTest, RetiredBuiltInsArePurgedAndTheListSavedAtOnce) {
    defaults().set(ProfileStore::defaultsKey, encode({profile(kRetiredA, 0, "Old"), profile(kUser, 1)}));
    defaults().set(ProfileStore::activeKey, storedUuidText(kRetiredA));
    ProfileStore store(defaults());
    EXPECT_EQ(ids(store.profiles()), (std::vector<QUuid>{kBuiltIn, kUser}));
    EXPECT_FALSE(store.activeProfileID());
    EXPECT_EQ(ids(storedProfiles()), ids(store.profiles()));
    EXPECT_EQ(defaults().string(ProfileStore::activeKey), QString());
}

// The older form has no steps but a flag, which becomes a single autoWhiteBalance step. Both older
// keys are removed once their contents are stored under the current ones.
TEST_F(ProfileStoreTest, MigratesTheOlderListAndActiveId) {
    const QByteArray older = QByteArrayLiteral(
        R"([{"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Old", "color": "teal", "sortOrder": 5,)"
        R"( "applyAutoWhiteBalance": true}])");
    defaults().set(QStringLiteral("quillmarrow.profiles.v2"), older);
    defaults().set(QStringLiteral("quillmarrow.profiles.active.v2"), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

    ProfileStore store(defaults());
    ASSERT_EQ(ids(store.profiles()), (std::vector<QUuid>{kBuiltIn, kUser}));
    // One below the migrated profile's 5.
    EXPECT_EQ(store.profiles()[0].sortOrder, 4);
    ASSERT_EQ(store.profiles()[1].steps.size(), 1u);
    EXPECT_EQ(store.profiles()[1].steps[0].kind(), ProfileStepKind::autoWhiteBalance);
    EXPECT_EQ(store.activeProfileID(), kUser);
    EXPECT_EQ(store.activeProfile()->name, QStringLiteral("Old"));
    EXPECT_FALSE(defaults().contains(QStringLiteral("quillmarrow.profiles.v2")));
    EXPECT_FALSE(defaults().contains(QStringLiteral("quillmarrow.profiles.active.v2")));
    EXPECT_EQ(storedProfiles(), store.profiles());
    EXPECT_EQ(defaults().string(ProfileStore::activeKey), storedUuidText(kUser));

    // The older keys are gone by now, so this launch depends on the current keys alone.
    const auto next = relaunch();
    EXPECT_EQ(next->profiles(), store.profiles());
    EXPECT_EQ(next->activeProfileID(), kUser);
}

// Removing the older list before the new one is on disk would lose both if the write failed.
TEST_F(ProfileStoreTest, TheOlderListStaysUntilTheMigratedOneIsOnDisk) {
    const QByteArray older = QByteArrayLiteral(R"([{"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Old", "color": "teal", "sortOrder": 5}])");
    defaults().set(QStringLiteral("quillmarrow.profiles.v2"), older);
    // The hook is asked at each step of a write; a non-zero result makes that step fail with the
    // given errno, and 0 lets it go on.
    setAtomicWriteFaultForTesting([](const QString&, AtomicWriteStep step) { return step == AtomicWriteStep::write ? ENOSPC : 0; });
    {
        // The store is destroyed while the fault is still active, so none of its work can reach
        // the disk; in memory the migration has succeeded nevertheless.
        ProfileStore store(defaults());
        EXPECT_EQ(ids(store.profiles()), (std::vector<QUuid>{kBuiltIn, kUser}));
    }
    // The hook belongs to the process. Left in place, it would make the relaunch below fail too,
    // and the tests after it.
    setAtomicWriteFaultForTesting(nullptr);
    EXPECT_EQ(UserDefaults(defaults().fileName()).data(QStringLiteral("quillmarrow.profiles.v2")), older);
    // The older list is still there, so the next launch simply migrates it again.
    EXPECT_EQ(ids(relaunch()->profiles()), (std::vector<QUuid>{kBuiltIn, kUser}));
}

// A list without the required id cannot be migrated. The store starts with the built-in profile
// and leaves the older key alone, the only copy of that data.
TEST_F(ProfileStoreTest, AnUnreadableOlderListStays) {
    const QByteArray older = QByteArrayLiteral(R"([{"name": "no id"}])");
    defaults().set(QStringLiteral("quillmarrow.profiles.v2"), older);
    ProfileStore store(defaults());
    EXPECT_EQ(ids(store.profiles()), std::vector<QUuid>{kBuiltIn});
    EXPECT_EQ(defaults().data(QStringLiteral("quillmarrow.profiles.v2")), older);
}

TEST_F(ProfileStoreTest, ActiveIdMustNameALoadedProfile) {
    struct Case {
        const char* stored;
        std::optional<QUuid> expected;
    };
    // An identifier counts only in its plain form and only if a loaded profile has it. Braces make
    // it invalid here, although QUuid itself would accept them.
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", kUser},
        {"", std::nullopt},
        {"not a uuid", std::nullopt},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", std::nullopt},
        {"11111111-2222-3333-4444-555555555555", std::nullopt},
    };
    for (const Case& c : cases) {
        // A store rewrites the settings when it is built, so each row needs an environment of its
        // own.
        test::IsolatedEnvironment env;
        env.defaults().set(ProfileStore::defaultsKey, encode({profile(kUser, 0)}));
        env.defaults().set(ProfileStore::activeKey, QString::fromUtf8(c.stored));
        // The older key names a loaded profile in every row. The empty row still expects no active
        // profile: a current key that is present wins, whatever it holds, and the older one is
        // removed all the same.
        env.defaults().set(QStringLiteral("quillmarrow.profiles.active.v2"), storedUuidText(kUser));
        ProfileStore store(env.defaults());
        EXPECT_EQ(store.activeProfileID(), c.expected) << c.stored;
        EXPECT_FALSE(env.defaults().contains(QStringLiteral("quillmarrow.profiles.active.v2"))) << c.stored;
    }
}

// New profiles go to the end by number, not by position, and the list is kept sorted by that
// number.
TEST_F(ProfileStoreTest, UpsertAppendsAfterTheLastSortOrderOrReplacesInPlace) {
    {
        ProfileStore store(defaults());
        // The built-in profile has to go first, as the numbering of an empty list is what is
        // checked: 0, not the 99 passed in.
        store.deleteProfile(kBuiltIn);
        store.upsert(profile(kUser, 99));
        EXPECT_EQ(store.profiles()[0].sortOrder, 0) << "into an empty list";
    }
    test::IsolatedEnvironment env;
    // Stored out of order on purpose. The largest sort order is 4, although it comes first, so the
    // added profile gets 5.
    env.defaults().set(ProfileStore::defaultsKey, encode({profile(kBuiltIn, 4), profile(kUser, 1)}));
    ProfileStore store(env.defaults());
    const QUuid added = QUuid::createUuid();
    store.upsert(profile(added, 0, "New"));
    EXPECT_EQ(ids(store.profiles()), (std::vector<QUuid>{kUser, kBuiltIn, added}));
    EXPECT_EQ(store.profiles()[2].sortOrder, 5);

    EditProfile moved = store.profiles()[2];
    // For a profile already in the list the given sort order is respected: -3 moves it to the
    // front instead of sending it to the end again.
    moved.sortOrder = -3;
    moved.name = QStringLiteral("Renamed");
    store.upsert(moved);
    EXPECT_EQ(ids(store.profiles()), (std::vector<QUuid>{added, kUser, kBuiltIn}));
    EXPECT_EQ(store.profiles()[0], moved);
}

TEST_F(ProfileStoreTest, UpsertNeverLetsACopyBesideItsOriginalTakeTheSourceName) {
    using N = ProfileNamingStyle;
    using D = ProfileDestination;
    struct Case {
        bool copiesOnly;
        D destination;
        N naming;
        const char* prefix;
        N expected;
    };
    // keepName, or a prefix that is blank after trimming, would give the copy the name of the
    // original in the same folder, so both become dateSerial. A prefix with visible text or a date
    // already tells the two apart. In another folder, or when no separate copy is asked for, the
    // choice stays as it is.
    const Case cases[] = {
        {true, D::besideOriginal, N::keepName, "", N::dateSerial},
        {true, D::besideOriginal, N::prefix, " \n\t", N::dateSerial},
        {true, D::besideOriginal, N::prefix, "web-", N::prefix},
        {true, D::besideOriginal, N::dateTime, "", N::dateTime},
        {true, D::fixedFolder, N::keepName, "", N::keepName},
        {true, D::askEachTime, N::prefix, "", N::prefix},
        {false, D::besideOriginal, N::keepName, "", N::keepName},
    };
    // One store serves all rows: the first adds kUser, the others replace it. With sort order 0
    // against the built-in profile's -1 it stays last, which is why back() finds it.
    ProfileStore store(defaults());
    for (const Case& c : cases) {
        EditProfile p = profile(kUser, 0);
        p.copiesOnly = c.copiesOnly;
        p.destination = c.destination;
        p.naming = c.naming;
        p.namingPrefix = QString::fromUtf8(c.prefix);
        store.upsert(p);
        EXPECT_EQ(store.profiles().back().naming, c.expected) << rawValue(c.naming).toStdString() << " " << c.prefix;
    }
}

// The stored field holds the next number to give out. Starting at 4, three calls return 4, 5 and 6
// and leave 7 behind, which the next launch returns first.
TEST_F(ProfileStoreTest, ExportSerialsAreConsecutiveAndPersisted) {
    EditProfile p = profile(kUser, 0);
    p.exportSerial = 4;
    defaults().set(ProfileStore::defaultsKey, encode({p}));
    {
        ProfileStore store(defaults());
        EXPECT_EQ(store.takeExportSerial(kUser), 4);
        EXPECT_EQ(store.takeExportSerial(kUser), 5);
        EXPECT_EQ(store.takeExportSerial(kUser), 6);
        QSignalSpy changed(&store, &ProfileStore::profilesChanged);
        // An unknown identifier gets 1, but nothing is created or counted, so no change is
        // announced.
        EXPECT_EQ(store.takeExportSerial(QUuid::createUuid()), 1);
        EXPECT_EQ(changed.count(), 0);
    }
    const auto next = relaunch();
    EXPECT_EQ(next->profiles()[1].exportSerial, 7);
    EXPECT_EQ(next->takeExportSerial(kUser), 7);
}

// At the upper limit the serial stays where it is and is handed out again, as adding one would
// overflow. The sort orders lie at both ends of the range too, so neither one below the smallest
// nor one above the largest exists.
TEST_F(ProfileStoreTest, ASerialAtTheLimitDoesNotOverflow) {
    EditProfile p = profile(kUser, std::numeric_limits<qint64>::max());
    p.exportSerial = std::numeric_limits<qint64>::max();
    defaults().set(ProfileStore::defaultsKey, encode({p, profile(kBuiltIn, std::numeric_limits<qint64>::min())}));
    ProfileStore store(defaults());
    EXPECT_EQ(store.takeExportSerial(kUser), std::numeric_limits<qint64>::max());
    EXPECT_EQ(store.takeExportSerial(kUser), std::numeric_limits<qint64>::max());
    const QUuid added = QUuid::createUuid();
    store.upsert(profile(added, 0));
    // No larger sort order is available, yet the new profile must still come after kUser.
    EXPECT_EQ(store.profiles().back().id, added);
    EXPECT_EQ(relaunch()->profiles()[1].exportSerial, std::numeric_limits<qint64>::max());
}

// 2^53 + 1 is the first whole number a double cannot hold; passed through one it becomes 2^53. Two
// calls across a relaunch would then return wrong or repeated serials.
TEST_F(ProfileStoreTest, SerialsBeyondDoublePrecisionPersistExactly) {
    EditProfile p = profile(kUser, 0);
    p.exportSerial = (qint64(1) << 53) + 1;
    defaults().set(ProfileStore::defaultsKey, encode({p}));
    ProfileStore store(defaults());
    EXPECT_EQ(store.takeExportSerial(kUser), (qint64(1) << 53) + 1);
    EXPECT_EQ(relaunch()->takeExportSerial(kUser), (qint64(1) << 53) + 2);
}

// The smallest stored order is 3, not the first one in the list, so the built-in profile gets 2.
TEST_F(ProfileStoreTest, SeededBuiltInSortsBeforeTheSmallestSortOrder) {
    defaults().set(ProfileStore::defaultsKey, encode({profile(QUuid::createUuid(), 7), profile(kUser, 3)}));
    ProfileStore store(defaults());
    ASSERT_EQ(store.profiles().size(), 3u);
    EXPECT_EQ(store.profiles()[0].id, kBuiltIn);
    EXPECT_EQ(store.profiles()[0].sortOrder, 2);
    EXPECT_EQ(store.profiles()[1].id, kUser);
    EXPECT_EQ(storedProfiles(), store.profiles());
}

// One entry that cannot be read makes the whole list unreadable: the store does not load the rest,
// since saving a partial list would drop the damaged profile for good.
TEST_F(ProfileStoreTest, AnUnreadableListIsKeptAsideBeforeItIsReplaced) {
    // One profile of the list names a colour this version does not know.
    const QByteArray unreadable = encode({profile(kUser, 0)}).replace("\"teal\"", "\"mauve\"");
    defaults().set(ProfileStore::defaultsKey, unreadable);
    {
        ProfileStore store(defaults());
        EXPECT_EQ(ids(store.profiles()), std::vector<QUuid>{kBuiltIn});
        // Both calls write the current key, so the original bytes survive only if the backup was
        // made before.
        store.upsert(profile(QUuid::createUuid(), 0));
        store.save();
    }
    EXPECT_EQ(defaults().data(ProfileStore::unreadableBackupKey), unreadable);

    // A second unreadable list does not replace the first backup.
    const QByteArray other = QByteArrayLiteral("[{\"id\": 12}]");
    defaults().set(ProfileStore::defaultsKey, other);
    // The returned store is dropped at once; its constructor has done the work, and reopened_
    // holds the result.
    relaunch();
    EXPECT_EQ(reopened_->data(ProfileStore::unreadableBackupKey), unreadable);
    // Further backups get a numbered suffix, so an earlier one is not overwritten.
    EXPECT_EQ(reopened_->data(ProfileStore::unreadableBackupKey + QStringLiteral(".2")), other);

    // A value that is not data at all is kept too.
    test::IsolatedEnvironment env;
    // A text where bytes are expected. It is copied in its own type, and the current key then
    // holds proper data again.
    env.defaults().set(ProfileStore::defaultsKey, QStringLiteral("garbage"));
    ProfileStore store(env.defaults());
    EXPECT_EQ(env.defaults().string(ProfileStore::unreadableBackupKey), QStringLiteral("garbage"));
    EXPECT_TRUE(env.defaults().data(ProfileStore::defaultsKey));
}

TEST_F(ProfileStoreTest, ObserversHearOnlyRealChanges) {
    ProfileStore store(defaults());
    QSignalSpy profilesChanged(&store, &ProfileStore::profilesChanged);
    QSignalSpy activeChanged(&store, &ProfileStore::activeProfileIDChanged);

    // Three calls that end where they began: the same list, an equal profile, and the deletion of
    // an identifier not in the list.
    store.setProfiles(store.profiles());
    store.upsert(store.profiles()[0]);
    store.deleteProfile(kUser);
    EXPECT_EQ(profilesChanged.count(), 0);

    store.upsert(profile(kUser, 0));
    EXPECT_EQ(profilesChanged.count(), 1);
    std::vector<EditProfile> renamed = store.profiles();
    renamed[1].name = QStringLiteral("Other");
    store.setProfiles(renamed);
    EXPECT_EQ(profilesChanged.count(), 2);
    // The list in memory already says "Other", while the settings keep the name from the last
    // save.
    EXPECT_EQ(storedProfiles()[1].name, QStringLiteral("Scans")) << "assigning the list does not save";

    // The active id saves even when it does not change.
    defaults().remove(ProfileStore::activeKey);
    // Setting the active identifier writes the whole state, so the rename left unsaved above is
    // stored along with it, as the last check of this block shows.
    store.setActiveProfileID(std::nullopt);
    EXPECT_EQ(activeChanged.count(), 0);
    EXPECT_EQ(defaults().string(ProfileStore::activeKey), QString());
    EXPECT_EQ(storedProfiles()[1].name, QStringLiteral("Other"));

    store.setActiveProfileID(kUser);
    store.setActiveProfileID(kUser);
    EXPECT_EQ(activeChanged.count(), 1);
    EXPECT_EQ(defaults().string(ProfileStore::activeKey), storedUuidText(kUser));
    // Deleting the active profile changes two things, so each signal fires once more.
    store.deleteProfile(kUser);
    EXPECT_EQ(activeChanged.count(), 2);
    EXPECT_EQ(profilesChanged.count(), 3);
}

}  // namespace

namespace {

// Collects the warnings of one logging category while it lives.
class WarningLog {
public:
    // A message handler is a plain function, so the lambda cannot capture and reaches the object
    // through current_. That must be set before the handler is installed. It also means that one
    // log can be alive at a time.
    explicit WarningLog(const char* component) : category_(QByteArray("org.quillmarrow.Quillmarrow.") + component) {
        current_ = this;
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            // Other messages are dropped while the log lives; they are not passed on to the
            // previous handler.
            if (type == QtWarningMsg && current_->category_ == context.category) current_->lines.append(text);
        });
    }
    ~WarningLog() {
        // The old handler comes back before current_ is cleared; the other way round, a message
        // arriving in between would go through a null pointer.
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    QStringList lines;

private:
    QByteArray category_;
    QtMessageHandler previous_ = nullptr;
    static inline WarningLog* current_ = nullptr;
};

// Works on a copy and appends, so steps already present are kept.
EditProfile withVignette(EditProfile p, double amount) {
    p.steps.push_back(ProfileStep{QUuid::createUuid(), ProfileStepPayload{ProfileStepPayload::Vignette{amount}}});
    return p;
}

}  // namespace

// JSON has no form for NaN or infinity, so a list containing one cannot be stored faithfully. The
// store refuses the whole save and leaves the last good list in place.
TEST_F(ProfileStoreTest, AListWithANonFiniteNumberIsNotSavedAndTheStoredListStays) {
    const QUuid other = QUuid::createUuid();
    {
        ProfileStore store(defaults());
        store.upsert(withVignette(profile(kUser, 0), 0.25));
        const auto stored = defaults().data(ProfileStore::defaultsKey);
        WarningLog warnings("ProfileStore");
        store.upsert(withVignette(profile(other, 1, "Broken"), std::nan("")));
        // Replaces the valid vignette in memory only. The broken profile added before is still in
        // the list too.
        store.upsert(withVignette(profile(kUser, 0), HUGE_VAL));
        EXPECT_EQ(defaults().data(ProfileStore::defaultsKey), stored);
        // One warning for each refused save.
        ASSERT_EQ(warnings.lines.size(), 2);
        EXPECT_TRUE(warnings.lines[0].contains(QStringLiteral("is not a finite number"))) << warnings.lines[0].toStdString();
    }
    const auto next = relaunch();
    EXPECT_EQ(ids(next->profiles()), (std::vector<QUuid>{kBuiltIn, kUser}));
    // The value from before both refused saves. No backup key either: the file never held a list
    // that could not be read.
    EXPECT_EQ(std::get<ProfileStepPayload::Vignette>(next->profiles()[1].steps.at(0).payload.value).amount, 0.25);
    EXPECT_FALSE(reopened_->contains(ProfileStore::unreadableBackupKey));
}

TEST_F(ProfileStoreTest, UpsertFollowsTheLargestSortOrderWhenAllAreBelowMinusOne) {
    // Recording the built-in profile as removed prevents seeding, so -7 is the only sort order in
    // the list.
    defaults().set(ProfileStore::removedBundledKey, QStringList{storedUuidText(kBuiltIn)});
    defaults().set(ProfileStore::defaultsKey, encode({profile(kUser, -7)}));
    ProfileStore store(defaults());
    store.upsert(profile(QUuid::createUuid(), 0, "New"));
    // -7 + 1. A search for the largest value that began at -1 would give 0 here.
    EXPECT_EQ(store.profiles().back().sortOrder, -6);
}

// A full disk or a read-only settings folder (root included: the failure is
// injected): the change stays in memory, the failure is logged, the stored list
// is what it was, and the next save that reaches the disk writes the change.
TEST_F(ProfileStoreTest, ASaveThatDoesNotReachTheDiskIsKeptInMemoryAndLogged) {
    // Built before the fault is set, so the built-in profile is on disk and the failing save is
    // the one under test.
    ProfileStore store(defaults());
    const QUuid added = QUuid::createUuid();
    {
        WarningLog warnings("ProfileStore");
        setAtomicWriteFaultForTesting([](const QString&, AtomicWriteStep step) { return step == AtomicWriteStep::create ? EROFS : 0; });
        QSignalSpy failed(&store, &ProfileStore::saveFailed);
        // The false result speaks of the disk only; the profile is in the list all the same, as
        // the next checks show.
        EXPECT_FALSE(store.upsert(profile(added, 0, "Unsaved")));
        EXPECT_EQ(failed.count(), 1);  // for the window to show
        setAtomicWriteFaultForTesting(nullptr);
        EXPECT_EQ(ids(store.profiles()), (std::vector<QUuid>{kBuiltIn, added}));
        ASSERT_FALSE(warnings.lines.isEmpty());
        EXPECT_TRUE(warnings.lines[0].contains(QStringLiteral("kept in memory"))) << warnings.lines[0].toStdString();
    }
    EXPECT_EQ(ids(relaunch()->profiles()), std::vector<QUuid>{kBuiltIn});
    // Taking a serial saves the complete list, so the profile left unsaved above reaches the disk
    // with it. The relaunch below would otherwise not find it.
    EXPECT_EQ(store.takeExportSerial(added), 1);
    EXPECT_EQ(ids(relaunch()->profiles()), (std::vector<QUuid>{kBuiltIn, added}));
}

namespace {

// One running copy of the program: adds `count` profiles named "<tag>-<n>" and
// takes as many serials of the shared profile, printing each serial on a line.
const test::Helper profileWriter("profile-writer", [](const QStringList& args) {
    // The arguments are the settings path, the tag, the shared profile's identifier and the count.
    UserDefaults defaults(args.value(0));
    ProfileStore store(defaults);
    const QUuid shared = QUuid::fromString(args.value(2));
    for (int i = 0, count = args.value(3).toInt(); i < count; ++i) {
        // The UTF-8 buffer is a temporary that lives until the end of this statement; profile()
        // has copied it into a QString by then.
        store.upsert(profile(QUuid::createUuid(), 0, QStringLiteral("%1-%2").arg(args.value(1)).arg(i).toUtf8().constData()));
        std::printf("%lld\n", static_cast<long long>(store.takeExportSerial(shared)));
    }
    // A change that did not reach the file turns into a failing exit code, which the parent
    // checks.
    return defaults.hasUnsavedChanges() ? 1 : 0;
});

}  // namespace

// Each copy holds its own list in memory. Were it to write that list back blindly, it would erase
// the other's profiles and hand out the same serials; so a save has to take in what the other has
// written.
TEST_F(ProfileStoreTest, TwoRunningCopiesKeepEachOthersProfilesAndNeverShareASerial) {
    constexpr int kEach = 30;
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("settings.json"));
    const QUuid shared = QUuid::createUuid();
    {
        // The scope closes the seeding store and its settings before the copies start, leaving the
        // file as the only link between them.
        UserDefaults seed(path);
        ProfileStore store(seed);
        EditProfile p = profile(shared, 0, "Shared");
        p.exportSerial = 1;
        store.upsert(p);
    }
    // Both are started before either is waited for, so that their writes can overlap.
    std::unique_ptr<QProcess> copies[] = {
        test::startHelper(QStringLiteral("profile-writer"), {path, QStringLiteral("a"), storedUuidText(shared), QString::number(kEach)}),
        test::startHelper(QStringLiteral("profile-writer"), {path, QStringLiteral("b"), storedUuidText(shared), QString::number(kEach)}),
    };
    std::set<qint64> serials;
    for (auto& copy : copies) {
        ASSERT_TRUE(copy->waitForFinished(120000));
        EXPECT_EQ(copy->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy->exitCode(), 0);
        for (const QByteArray& line : copy->readAllStandardOutput().split('\n')) {
            // Splitting output that ends in a line break leaves an empty last piece.
            if (line.isEmpty()) continue;
            EXPECT_TRUE(serials.insert(line.toLongLong()).second) << "serial " << line.toStdString() << " twice";
        }
    }
    // 60 different serials whose smallest is 1 and largest is 60 can only be 1 to 60 without a
    // gap.
    EXPECT_EQ(serials.size(), std::size_t(2 * kEach));
    if (!serials.empty()) {
        EXPECT_EQ(*serials.begin(), 1);
        EXPECT_EQ(*serials.rbegin(), 2 * kEach);
    }

    UserDefaults after(path);
    ProfileStore store(after);
    QSet<QString> names;
    for (const EditProfile& p : store.profiles()) names.insert(p.name);
    for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(names.contains(QStringLiteral("a-%1").arg(i))) << "a-" << i;
        EXPECT_TRUE(names.contains(QStringLiteral("b-%1").arg(i))) << "b-" << i;
    }
    // The 60 added profiles, the shared one and the built-in one.
    EXPECT_EQ(store.profiles().size(), std::size_t(2 * kEach + 2));
    const auto sharedNow = std::find_if(store.profiles().begin(), store.profiles().end(), [&](const EditProfile& p) { return p.id == shared; });
    ASSERT_NE(sharedNow, store.profiles().end());
    // The next number to give out after 60 serials, hence 61.
    EXPECT_EQ(sharedNow->exportSerial, 2 * kEach + 1);
}

// The names the user gives profiles (loaded or typed later) are kept out of crash
// reports; the shipped profile's own name is not.
TEST_F(ProfileStoreTest, TheNamesOfTheUsersProfilesStayOutOfCrashReports) {
    // The registry is shared by the process, so names from other tests are cleared first. It is
    // cleared again before the comparison, on the copy taken.
    PersonalNames::forgetAllForTesting();
    defaults().set(ProfileStore::defaultsKey,
                   encode({profile(kBuiltIn, 0, "JPEG Export"), profile(kUser, 1, "Oma's Alben")}));
    ProfileStore store(defaults());
    // The built-in profile comes first. Under its shipped name it is not registered, but once the
    // user renames it the new name counts as personal, while "Oma's Alben" is registered just by
    // being loaded.
    EditProfile renamed = store.profiles()[0];
    renamed.name = QStringLiteral("Grandma's \"best\"");
    store.upsert(renamed);
    const QStringList names = PersonalNames::all();
    PersonalNames::forgetAllForTesting();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Grandma's \"best\""), QStringLiteral("Oma's Alben")}));
}
