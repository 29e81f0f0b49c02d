#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Model/EditProfile.h"

#include <functional>
#include <optional>
#include <vector>

namespace quill {

class UserDefaults;

// The user's batch profiles and which of them is active, shared by every window
// and kept in user defaults. Lives on the main thread; every operation writes
// the defaults before it returns.
//
// Two running copies of the program share the stored list: upsert, delete,
// taking an export serial and seeding each read the list as stored now, change
// it and write it back as one locked read-modify-write of the defaults
// (UserDefaults::update), so no copy drops another's profile or hands out a
// serial twice; the list in memory becomes the stored one. Only save() after
// setProfiles() writes the list as this copy holds it.
//
// A list holding a non-finite number (JSON has none) is refused: the stored
// list is kept and the refusal logged. A write that does not reach the disk (a
// read-only settings folder, a full disk) is logged, returned as false by the
// change and announced with saveFailed() for the window to show; the change
// stays in memory (and in the defaults, which write it with their next write).
//
// A stored list that cannot be read is never overwritten unseen: before the
// store writes its own list, the unreadable value is kept under
// unreadableBackupKey (or a numbered variant of it) for the user to recover.
class ProfileStore : public QObject {
    Q_OBJECT
public:
    static inline const QString defaultsKey = QStringLiteral("quillmarrow.profiles.v3");
    static inline const QString activeKey = QStringLiteral("quillmarrow.profiles.active.v3");
    static inline const QString removedBundledKey = QStringLiteral("quillmarrow.profiles.removedBundled.v1");
    static inline const QStringList legacyProfileDataKeys{QStringLiteral("quillmarrow.profiles.v2")};
    static inline const QStringList legacyActiveKeys{QStringLiteral("quillmarrow.profiles.active.v2")};
    static inline const QString unreadableBackupKey = QStringLiteral("quillmarrow.profiles.v3.unreadable");

    // Loads from `defaults` at once (migrating, purging and seeding as needed).
    explicit ProfileStore(UserDefaults& defaults, QObject* parent = nullptr);

    // The one store of the application, over the standard user defaults; created
    // on first use.
    static ProfileStore& shared();

    // Profiles that older versions shipped and that are removed at every load.
    static const QSet<QUuid>& retiredBuiltInIDs();

    // Sorted by sortOrder, ties in their previous order.
    const std::vector<EditProfile>& profiles() const { return profiles_; }
    // Replaces the list as given, without saving.
    void setProfiles(std::vector<EditProfile> profiles);

    const std::optional<QUuid>& activeProfileID() const { return activeProfileID_; }
    // Saves even when the value does not change.
    void setActiveProfileID(const std::optional<QUuid>& id);
    std::optional<EditProfile> activeProfile() const;

    // Replaces the profile with the same id (keeping the sortOrder it carries) or
    // appends it after the last one, then saves. A copies-only profile writing
    // beside its original always gets a name of its own: a kept name (or an
    // empty prefix) becomes a dated serial name.
    bool upsert(EditProfile profile);
    // Removes the profile; deleting the built-in profile keeps it from being
    // seeded again.
    bool deleteProfile(const QUuid& id);
    // The serial for the next file of the profile (1 for an unknown profile, which
    // changes nothing); the stored serial advances by one.
    qint64 takeExportSerial(const QUuid& id);

    void save();

    // The ids of built-in profiles the user deleted.
    QSet<QUuid> removedBuiltInIDs() const;

Q_SIGNALS:
    void profilesChanged();
    void activeProfileIDChanged();
    // A change could not be written to the settings (see above).
    void saveFailed();

private:
    void load();
    void seedBuiltInProfile();
    void keepUnreadableList(const QVariant& stored);
    // One read-modify-write of the stored list; the result becomes the list.
    // True when the result reached the disk.
    bool changeStoredList(const std::function<void(std::vector<EditProfile>&)>& change);
    bool saveActiveProfileID();
    void assignProfiles(std::vector<EditProfile> profiles);
    void assignActiveProfileID(const std::optional<QUuid>& id);

    UserDefaults& defaults_;
    std::vector<EditProfile> profiles_;
    std::optional<QUuid> activeProfileID_;
    bool listUnsaved_ = false;  // setProfiles() changed the list without saving it
};

}  // namespace quill
