/*
 * Keeps a list of batch profiles and the active id in memory and mirrors them, as a JSON array and
 * a UUID text, in the user defaults. The constructor runs load(), which settles the list first,
 * then checks the active id against it, then drops retired profiles and seeds the built-in one.
 * Later edits pass a callback to changeStoredList(), which applies it to a freshly decoded list,
 * sorts, encodes and writes it, and only then updates profiles_ and emits signals. setProfiles()
 * stands apart: it changes memory only and sets listUnsaved_, which makes the next write start
 * from memory.
 */
#include "Model/ProfileStore.h"

#include "Platform/JsonFinite.h"
#include "Platform/Log.h"
#include "Platform/Observable.h"
#include "Platform/PersonalNames.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <expected>
#include <limits>

namespace quill {
namespace {

// Serials and sort orders stop at these bounds, because stepping a signed integer past them is
// undefined behaviour.
constexpr qint64 kMaxInt = std::numeric_limits<qint64>::max();
constexpr qint64 kMinInt = std::numeric_limits<qint64>::min();

const QLoggingCategory& log() { return logCategory("ProfileStore"); }

// Stability matters at the bounds: a profile appended when the last sortOrder is already kMaxInt
// gets that same value and still stays last.
void sortBySortOrder(std::vector<EditProfile>& profiles) {
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const EditProfile& a, const EditProfile& b) { return a.sortOrder < b.sortOrder; });
}

// A UUID as the store writes it: 8-4-4-4-12 hexadecimal digits in either case,
// without braces.
std::optional<QUuid> parseUuid(QStringView text) {
    // Checked by hand because QUuid::fromString also takes other spellings, such as one in braces.
    // 36 is 32 digits plus 4 dashes.
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        // The four dash positions accept only a dash and the other positions only a hexadecimal
        // digit, so a digit at index 8 fails just as a dash at index 9 does.
        if (dash ? c != QLatin1Char('-') : !hex) return std::nullopt;
    }
    return QUuid::fromString(text);
}

// The removed built-in ids as stored; a single id stored as plain text counts as
// a list of one.
QSet<QUuid> removedIDsIn(const std::optional<QVariant>& stored) {
    QSet<QUuid> ids;
    if (!stored) return ids;
    const QStringList texts = stored->typeId() == QMetaType::QString ? QStringList{stored->toString()}
                                                                      : stored->toStringList();
    // Texts that are no UUID are skipped and duplicates collapse. deleteProfile() writes its list
    // back from this set, so skipped texts vanish from the defaults then.
    for (const QString& text : texts)
        if (const auto id = parseUuid(text)) ids.insert(*id);
    return ids;
}

// All or nothing: one bad element fails the whole list, so a caller never saves a shortened list
// over the full one. An empty array is a valid, empty list.
std::expected<std::vector<EditProfile>, QString> decodeProfiles(const QByteArray& data) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) return std::unexpected(parseError.errorString());
    if (!document.isArray()) return std::unexpected(QStringLiteral("not a JSON array"));
    const QJsonArray array = document.array();
    std::vector<EditProfile> profiles;
    profiles.reserve(std::size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Errors name the element by its zero-based index, so the third profile is reported as
        // "[2]".
        const QString path = QStringLiteral("[%1]").arg(i);
        if (!array[i].isObject()) return std::unexpected(path + QStringLiteral(": expected an object"));
        auto profile = EditProfile::fromJson(array[i].toObject(), path);
        if (!profile) return std::unexpected(profile.error().message());
        profiles.push_back(std::move(*profile));
    }
    sortBySortOrder(profiles);
    return profiles;
}

// Only a byte array counts as a list. The type is tested first because toByteArray() would also
// convert other types, such as plain text.
std::expected<std::vector<EditProfile>, QString> decodeProfiles(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QByteArray) return std::unexpected(QStringLiteral("not data"));
    return decodeProfiles(stored.toByteArray());
}

// A list JSON cannot hold (a non-finite number would be written as null and make
// the whole list unreadable) is refused.
std::expected<QByteArray, QString> encodeProfiles(const std::vector<EditProfile>& profiles) {
    QJsonArray array;
    for (const EditProfile& p : profiles) array.append(p.toJson());
    if (const auto path = firstNonFiniteNumber(array)) return std::unexpected(*path + QStringLiteral(" is not a finite number"));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

}  // namespace

// Nothing can be connected yet while load() runs, so signals emitted there reach no receiver;
// owners read the getters after construction.
ProfileStore::ProfileStore(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) { load(); }

ProfileStore& ProfileStore::shared() {
    // Parented to the application object, which deletes the store with its other children, so the
    // returned reference must not be used after that.
    static ProfileStore* store = new ProfileStore(UserDefaults::standard(), QCoreApplication::instance());
    return *store;
}

const QSet<QUuid>& ProfileStore::retiredBuiltInIDs() {
    static const QSet<QUuid> ids{QUuid::fromString(QStringLiteral("A1111111-1111-1111-1111-111111111111")),
                                 QUuid::fromString(QStringLiteral("B2222222-2222-2222-2222-222222222222"))};
    return ids;
}

void ProfileStore::setProfiles(std::vector<EditProfile> profiles) {
    // Compared before the list is moved away. An equal list leaves the flag as it was, so an
    // earlier unsaved change stays marked.
    if (profiles != profiles_) listUnsaved_ = true;
    assignProfiles(std::move(profiles));
}

// Changes memory and notifies without writing. The names are read first because the last line
// moves the list out of the parameter.
void ProfileStore::assignProfiles(std::vector<EditProfile> profiles) {
    // The names the user gave stay out of crash reports (the shipped one may stay).
    static const QString shippedName = EditProfile::builtInJPEGExport(0).name;
    for (const EditProfile& profile : profiles)
        if (profile.id != EditProfile::builtInJPEGExportID() || profile.name != shippedName)
            PersonalNames::remember(profile.name);
    if (setIfChanged(profiles_, std::move(profiles))) Q_EMIT profilesChanged();
}

void ProfileStore::setActiveProfileID(const std::optional<QUuid>& id) {
    // The id is assigned before save(), which writes whatever activeProfileID_ holds; a list still
    // waiting from setProfiles() is written along with it.
    assignActiveProfileID(id);
    save();
}

void ProfileStore::assignActiveProfileID(const std::optional<QUuid>& id) {
    if (setIfChanged(activeProfileID_, id)) Q_EMIT activeProfileIDChanged();
}

// Returns a copy, and none both when no profile is active and when the active id is not in the
// list, as can happen after setProfiles().
std::optional<EditProfile> ProfileStore::activeProfile() const {
    if (!activeProfileID_) return std::nullopt;
    const auto it = std::find_if(profiles_.begin(), profiles_.end(),
                                 [&](const EditProfile& p) { return p.id == *activeProfileID_; });
    if (it == profiles_.end()) return std::nullopt;
    return *it;
}

void ProfileStore::load() {
    // Read before the list is loaded and saved, so that nothing written on the
    // way hides the older active id.
    std::optional<QString> activeText = defaults_.string(activeKey);
    for (qsizetype i = 0; !activeText && i < legacyActiveKeys.size(); ++i) activeText = defaults_.string(legacyActiveKeys[i]);

    bool loaded = false;
    bool migrated = false;
    if (const auto stored = defaults_.value(defaultsKey)) {
        if (auto decoded = decodeProfiles(*stored)) {
            profiles_ = std::move(*decoded);
            loaded = true;
        } else {
            qCWarning(log()) << "The stored profile list cannot be read:" << decoded.error();
            // Must come before the changeStoredList() call below, which replaces the value under
            // defaultsKey.
            keepUnreadableList(*stored);
        }
    }
    if (!loaded) {
        // The first key that holds data decides, readable or not; later keys are not tried after
        // it.
        for (const QString& key : legacyProfileDataKeys) {
            const auto data = defaults_.data(key);
            if (!data) continue;
            if (auto decoded = decodeProfiles(*data)) {
                profiles_ = std::move(*decoded);
                migrated = true;
            } else {
                // The older list stays where it is; a later version may read it.
                qCWarning(log()) << "The older profile list under" << key << "cannot be read:" << decoded.error();
            }
            break;
        }
    }

    // The list as loaded (migrated, or empty) becomes the stored one, unless
    // another running copy stored a list meanwhile: then that one is adopted.
    // The older list goes only once the current one is on disk.
    if (!loaded && changeStoredList([](std::vector<EditProfile>&) {}) && migrated) {
        // An older list that failed to decode leaves migrated false and so is not removed here.
        for (const QString& legacy : legacyProfileDataKeys) defaults_.remove(legacy);
    }

    if (!activeText) {
        setActiveProfileID(std::nullopt);
    } else {
        // Needs the final list: a text that is no UUID, or an id that no loaded profile has, ends
        // as no active profile.
        std::optional<QUuid> id = parseUuid(*activeText);
        if (id && std::none_of(profiles_.begin(), profiles_.end(), [&](const EditProfile& p) { return p.id == *id; }))
            id.reset();
        setActiveProfileID(id);
        for (const QString& legacy : legacyActiveKeys) defaults_.remove(legacy);
    }

    const auto& retired = retiredBuiltInIDs();
    const auto isRetired = [&](const EditProfile& p) { return retired.contains(p.id); };
    // Cleared before the purge, so the active id does not point at a profile that is about to go.
    // The any_of test below spares a write when there is nothing to purge.
    if (activeProfileID_ && retired.contains(*activeProfileID_)) setActiveProfileID(std::nullopt);
    if (std::any_of(profiles_.begin(), profiles_.end(), isRetired))
        changeStoredList([&](std::vector<EditProfile>& profiles) { std::erase_if(profiles, isRetired); });

    // Comes after the purge, so a retired profile's sortOrder does not influence where the
    // built-in one is placed.
    seedBuiltInProfile();
}

// A list this version cannot read may hold every profile the user made (or be
// written by a newer version); the store's own save would otherwise replace it
// for good. An earlier backup holding something else is not replaced either.
void ProfileStore::keepUnreadableList(const QVariant& stored) {
    QString key = unreadableBackupKey;
    for (int n = 2;; ++n) {
        const auto existing = defaults_.value(key);
        // Stops at a free key or at one already holding this value, so loading the same unreadable
        // list again uses no further key. The types are compared too because QVariant can find an
        // integer and a double equal. Occupied keys lead on to ".2", then ".3".
        if (!existing || (*existing == stored && existing->typeId() == stored.typeId())) break;
        key = unreadableBackupKey + QLatin1Char('.') + QString::number(n);
    }
    defaults_.set(key, stored);
    qCWarning(log()) << "Kept the unreadable profile list under" << key;
}

QSet<QUuid> ProfileStore::removedBuiltInIDs() const { return removedIDsIn(defaults_.value(removedBundledKey)); }

// The test on the list in memory avoids a needless write; the one inside the callback repeats it
// on the list actually being changed.
void ProfileStore::seedBuiltInProfile() {
    const QUuid& builtIn = EditProfile::builtInJPEGExportID();
    if (removedBuiltInIDs().contains(builtIn)) return;
    const auto isBuiltIn = [&](const EditProfile& p) { return p.id == builtIn; };
    if (std::any_of(profiles_.begin(), profiles_.end(), isBuiltIn)) return;

    changeStoredList([&](std::vector<EditProfile>& profiles) {
        if (std::any_of(profiles.begin(), profiles.end(), isBuiltIn)) return;  // another copy seeded it
        qint64 first = 0;
        if (!profiles.empty()) {
            first = std::min_element(profiles.begin(), profiles.end(), [](const EditProfile& a, const EditProfile& b) {
                        return a.sortOrder < b.sortOrder;
                    })->sortOrder;
        }
        // One below the smallest order puts the profile first: orders 3 and 5 give 2, and an empty
        // list gives -1. At kMinInt it shares that value and sorts after the profiles already
        // there.
        profiles.push_back(EditProfile::builtInJPEGExport(first == kMinInt ? kMinInt : first - 1));
    });
}

bool ProfileStore::upsert(EditProfile profile) {
    // Beside the original, a copy named like its source would replace it.
    profile.giveCopiesNamesOfTheirOwn();

    return changeStoredList([&](std::vector<EditProfile>& profiles) {
        const auto it = std::find_if(profiles.begin(), profiles.end(), [&](const EditProfile& p) { return p.id == profile.id; });
        // A replacement takes over the whole record, so the sortOrder passed in decides its place
        // after sorting.
        if (it != profiles.end()) {
            *it = profile;
            return;
        }
        EditProfile added = profile;
        if (profiles.empty()) {
            added.sortOrder = 0;
        } else {
            const qint64 last = std::max_element(profiles.begin(), profiles.end(), [](const EditProfile& a, const EditProfile& b) {
                                    return a.sortOrder < b.sortOrder;
                                })->sortOrder;
            // One past the largest order, so 0 and 4 give 5.
            added.sortOrder = last == kMaxInt ? kMaxInt : last + 1;
        }
        profiles.push_back(std::move(added));
    });
}

bool ProfileStore::deleteProfile(const QUuid& id) {
    bool saved = true;
    // The removal is noted before the profile leaves the list. In the reverse order, another copy
    // starting in between would find neither the profile nor the note and seed it again.
    if (id == EditProfile::builtInJPEGExportID()) {
        // Adds to the ids as stored at this moment, so ids noted by another running copy are kept.
        const auto written = defaults_.update(removedBundledKey, [&](const std::optional<QVariant>& stored) {
            QSet<QUuid> removed = removedIDsIn(stored);
            removed.insert(id);
            QStringList texts;
            for (const QUuid& r : removed) texts.append(storedUuidText(r));
            // QSet has no defined order; sorting gives the same stored value for the same set of
            // ids.
            texts.sort();
            return std::optional<QVariant>(texts);
        });
        if (!written) {
            qCWarning(log()) << "The removal of the built-in profile could not be saved:" << written.error().message;
            saved = false;
            Q_EMIT saveFailed();
        }
    }
    // The call stands left of && so that it runs even when noting the removal failed; the same
    // holds for saveActiveProfileID() below.
    saved = changeStoredList([&](std::vector<EditProfile>& profiles) {
        std::erase_if(profiles, [&](const EditProfile& p) { return p.id == id; });
    }) && saved;
    if (activeProfileID_ == id) {
        // Assigned and saved separately because setActiveProfileID() returns nothing, and the
        // result of the write is needed here.
        assignActiveProfileID(std::nullopt);
        saved = saveActiveProfileID() && saved;
    }
    return saved;
}

// Returns the stored serial and stores the next one: 7 is returned and 8 is kept. The serial is
// returned even if the write fails, which saveFailed() announces.
qint64 ProfileStore::takeExportSerial(const QUuid& id) {
    qint64 serial = 1;
    changeStoredList([&](std::vector<EditProfile>& profiles) {
        serial = 1;  // the stored list decides, not the one in memory
        const auto it = std::find_if(profiles.begin(), profiles.end(), [&](const EditProfile& p) { return p.id == id; });
        if (it == profiles.end()) return;
        serial = it->exportSerial;
        // A hand-edited serial at the limit stays there rather than wrapping.
        it->exportSerial = serial == kMaxInt ? kMaxInt : serial + 1;
    });
    return serial;
}

// The callback may get a list that differs from profiles_, so it must find profiles by id in its
// argument and not rely on positions or iterators taken from memory.
bool ProfileStore::changeStoredList(const std::function<void(std::vector<EditProfile>&)>& change) {
    std::vector<EditProfile> changed;
    std::optional<QString> refused;
    const auto written = defaults_.update(defaultsKey, [&](const std::optional<QVariant>& stored) -> std::optional<QVariant> {
        // Memory is the base when nothing is stored, when setProfiles() left an unsaved list, or
        // when the stored value cannot be decoded.
        changed = profiles_;
        if (stored && !listUnsaved_) {  // a list assigned but not saved yet is the base
            if (auto decoded = decodeProfiles(*stored))
                changed = std::move(*decoded);
            else
                qCWarning(log()) << "The stored profile list cannot be read; it is replaced by the one in memory:"
                                 << decoded.error();
        }
        change(changed);
        // Callbacks append at the end whatever the sortOrder, so the order is restored here before
        // encoding; the same sorted list then goes into memory.
        sortBySortOrder(changed);
        auto encoded = encodeProfiles(changed);
        if (!encoded) {
            refused = encoded.error();
            // Handing back the old value leaves the stored list as it was. The reason travels out
            // through refused, since update() itself can still succeed.
            return stored;
        }
        return QVariant(*encoded);
    });
    if (refused) qCWarning(log()) << "The profile list was not saved, the stored list is kept:" << *refused;
    if (!written)
        qCWarning(log()) << "The profile list could not be saved; the change is kept in memory:" << written.error().message;
    listUnsaved_ = false;
    // Runs after update() has returned, so a slot on profilesChanged() that changes the store
    // again does not nest inside the read-modify-write. saveFailed() follows, when the new list is
    // already visible.
    assignProfiles(std::move(changed));
    if (!written || refused) Q_EMIT saveFailed();
    return written && !refused;
}

bool ProfileStore::saveActiveProfileID() {
    // With no active profile an empty text is written; the key is not removed.
    const auto written = defaults_.set(activeKey, activeProfileID_ ? storedUuidText(*activeProfileID_) : QString());
    if (written) return true;
    qCWarning(log()) << "The active profile could not be saved; it is kept in memory:" << written.error().message;
    Q_EMIT saveFailed();
    return false;
}

void ProfileStore::save() {
    // The empty callback writes the list in memory unchanged apart from sorting, because
    // listUnsaved_ makes it the base. Without that flag the list is not touched, while the active
    // id is written regardless.
    if (listUnsaved_) changeStoredList([](std::vector<EditProfile>&) {});
    saveActiveProfileID();
}

}  // namespace quill
