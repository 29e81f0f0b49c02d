/*
 * Keeps a user's settings in memory as JSON values and merges them with the file on disk at each
 * write. Values go in through storedForm() and come out through fromStored(); the scalar getters
 * then read them as text. set(), remove(), update() and sync() all end in write(), which lays
 * pending_ over the file's content, applies the change, saves, and passes the outcome to adopt().
 * writeMutex_ is taken before mutex_, and mutex_ is held only for work in memory, so getters do
 * not wait for file access.
 */
#include "Platform/UserDefaults.h"

#include "Platform/AppInfo.h"
#include "Platform/FileLock.h"
#include "Platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace quill {
namespace {

QMutex gStandardMutex;
UserDefaults* gDefaultsOverride = nullptr;

const QLoggingCategory& defaultsLog() { return logCategory("UserDefaults"); }

const QString kBytesKey = QStringLiteral("bytes");

QString storeBasePath() {  // without the extension
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           AppInfo::folderName() + QLatin1Char('/') + AppInfo::folderName();
}

// A value in the form the file holds it; other types have no stored form.
std::expected<QJsonValue, QString> storedForm(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString: return QJsonValue(v.toString());
    case QMetaType::Bool: return QJsonValue(v.toBool());
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong: return QJsonValue(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) return QJsonValue(v.toLongLong());
        return QJsonValue(v.toString());  // integer() still reads the text
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) return std::unexpected(QStringLiteral("not a finite number"));
        return QJsonValue(d);
    }
    case QMetaType::QByteArray:
        // Base64 because JSON text cannot carry arbitrary bytes; the one-member object sets a byte
        // array apart from plain text. The two bytes of "Hi" become {"bytes": "SGk="}.
        return QJsonObject{{kBytesKey, QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QStringList: return QJsonArray::fromStringList(v.toStringList());
    case QMetaType::QByteArrayList: {
        QJsonArray array;
        for (const QByteArray& bytes : v.value<QByteArrayList>())
            array.append(QJsonObject{{kBytesKey, QString::fromLatin1(bytes.toBase64())}});
        return array;
    }
    default: return std::unexpected(QStringLiteral("a %1 cannot be stored").arg(QString::fromLatin1(v.typeName())));
    }
}

// Accepts only the shape storedForm() writes: an object whose single member is kBytesKey, holding
// text that decodes strictly. An extra member or a bad Base64 character gives nullopt, not partial
// bytes.
std::optional<QByteArray> bytesFromStored(const QJsonValue& stored) {
    const QJsonObject object = stored.toObject();
    if (!stored.isObject() || object.size() != 1 || !object.value(kBytesKey).isString()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(object.value(kBytesKey).toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// An array reads as a string list when every element is text, as a list of byte
// arrays when every element is one (an empty array is an empty string list), and
// as nothing when it mixes them.
std::optional<QVariant> arrayFromStored(const QJsonArray& array) {
    if (!array.isEmpty() && array.first().isObject()) {
        QByteArrayList list;
        for (const QJsonValue& item : array) {
            auto bytes = bytesFromStored(item);
            if (!bytes) return std::nullopt;
            list.append(*bytes);
        }
        return QVariant::fromValue(list);
    }
    QStringList list;
    for (const QJsonValue& item : array) {
        if (!item.isString()) return std::nullopt;
        list.append(item.toString());
    }
    return QVariant(list);
}

// A JSON null, an object of another shape or a mixed array gives nullopt. Whole numbers come back
// as qint64 whichever integer type was set, so scalarText() needs no case for int.
std::optional<QVariant> fromStored(const QJsonValue& stored) {
    if (stored.isString()) return QVariant(stored.toString());
    if (stored.isBool()) return QVariant(stored.toBool());
    if (stored.isDouble()) return stored.toVariant();  // qint64 for whole numbers written as such
    if (stored.isArray()) return arrayFromStored(stored.toArray());
    if (stored.isObject()) {
        auto bytes = bytesFromStored(stored);
        if (!bytes) return std::nullopt;
        return QVariant(*bytes);
    }
    return std::nullopt;
}

// A scalar as text, the way the typed getters read it.
std::optional<QString> scalarText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::LongLong:
    case QMetaType::Double: return v.toString();
    default: return std::nullopt;
    }
}

struct StoreFile {
    QJsonObject values;
    bool unreadable = false;  // present but not a store: never read as the truth
};

// A missing file is an ordinary empty store. One that cannot be opened or parsed is empty too, but
// flagged, so that write() moves it aside before saving and reload() leaves the memory as it is.
StoreFile readStoreFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(defaultsLog()) << "Cannot read the settings store" << path << file.errorString();
        return {{}, true};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(defaultsLog()) << "The settings store" << path << "cannot be read:"
                         << (error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object"));
        return {{}, true};
    }
    return {document.object(), false};
}

// Moves an unreadable store out of the way under a name of its own.
std::expected<void, AtomicWriteError> setAside(const QString& path) {
    QString target = path + QStringLiteral(".unreadable");
    // Looks for a free name so that files set aside earlier survive: with .unreadable and
    // .unreadable.2 present, the loop stops at .unreadable.3.
    for (int n = 2; QFile::exists(target); ++n) target = path + QStringLiteral(".unreadable.%1").arg(n);
    if (!QFile::rename(path, target))
        return std::unexpected(AtomicWriteError{path, QStringLiteral("Cannot set the unreadable store aside"), 0});
    qCWarning(defaultsLog()) << "Kept the unreadable settings store as" << target;
    return {};
}

// QSettings hands plain INI values back as text, so a number arrives as a string, which integer()
// and number() still read. A value without a stored form is logged and skipped; the others are
// kept.
QJsonObject importIni(const QString& iniPath) {
    QJsonObject values;
    const QSettings ini(iniPath, QSettings::IniFormat);
    for (const QString& key : ini.allKeys()) {
        if (auto stored = storedForm(ini.value(key)))
            values.insert(key, *stored);
        else
            qCWarning(defaultsLog()) << "Not carried over from" << iniPath << key << stored.error();
    }
    return values;
}

void apply(QJsonObject& values, const QString& key, const std::optional<QJsonValue>& value) {
    if (value)
        values.insert(key, *value);
    else
        values.remove(key);
}

}  // namespace

UserDefaults::UserDefaults(const QString& storePath, const QString& legacyIniPath, QObject* parent)
    : QObject(parent), path_(storePath) {
    if (!QFile::exists(path_) && !legacyIniPath.isEmpty() && QFile::exists(legacyIniPath)) {
        values_ = importIni(legacyIniPath);
        // Each imported value is marked pending because write() rebuilds the store from the file,
        // missing here, plus pending_. Without this, sync() would save an empty object and adopt()
        // would drop the import. If the save fails, the values wait for the next write.
        for (auto it = values_.begin(); it != values_.end(); ++it) pending_.insert(it.key(), it.value());
        if (const auto written = sync()) qCInfo(defaultsLog()) << "Carried the settings over from" << legacyIniPath;
        return;
    }
    values_ = readStoreFile(path_).values;
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
    QMutexLocker lock(&gStandardMutex);
    // Tested before the static is initialised, so a test that installs its own instance first does
    // not open the user's store.
    if (gDefaultsOverride) return *gDefaultsOverride;
    static UserDefaults* shared = new UserDefaults(storeBasePath() + QStringLiteral(".json"), storeBasePath() + QStringLiteral(".ini"),
                                                   QCoreApplication::instance());
    return *shared;
}

// Keeps only the pointer: the caller still owns the instance and has to clear the override before
// destroying it.
void UserDefaults::setStandardForTesting(UserDefaults* defaults) {
    QMutexLocker lock(&gStandardMutex);
    gDefaultsOverride = defaults;
}

// True for any key in the store, even one whose value has no readable form, for which value()
// gives nullopt.
bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return values_.contains(key);
}

std::optional<QVariant> UserDefaults::value(const QString& key) const {
    QMutexLocker lock(&mutex_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return fromStored(*it);
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    return scalarText(*v);
}

// Tries a whole number first, which keeps the full qint64 range exact, then a double for text such
// as "1e3", read as 1000. 2.5 fails the trunc() test. The limit 9.0e15 lies just under 2^53 (about
// 9.007e15), up to which a double holds every integer exactly.
std::optional<qint64> UserDefaults::integer(const QString& key) const {
    const auto text = string(key);
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 whole = text->trimmed().toLongLong(&ok);
    if (ok) return whole;
    const double d = text->trimmed().toDouble(&ok);
    if (ok && std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<qint64>(d);
    return std::nullopt;
}

std::optional<double> UserDefaults::number(const QString& key) const {
    const auto text = string(key);
    if (!text) return std::nullopt;
    bool ok = false;
    const double d = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Compares text, so a stored number 1 reads as true and 0 as false, while 2 or an empty text reads
// as absent. Case and surrounding spaces do not matter.
std::optional<bool> UserDefaults::boolean(const QString& key) const {
    const auto text = string(key);
    if (!text) return std::nullopt;
    const QString t = text->trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1")) return true;
    if (t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("0")) return false;
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const auto v = value(key);
    if (!v || v->typeId() != QMetaType::QByteArray) return std::nullopt;
    return v->toByteArray();
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const {
    const auto v = value(key);
    if (!v || v->typeId() != QMetaType::QStringList) return std::nullopt;
    return v->toStringList();
}

std::optional<QByteArrayList> UserDefaults::dataArray(const QString& key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (v->typeId() == QMetaType::QByteArrayList) return v->value<QByteArrayList>();
    // An empty list of byte arrays is stored as [], which arrayFromStored() returns as an empty
    // string list, so that case is mapped back here.
    if (v->typeId() == QMetaType::QStringList && v->toStringList().isEmpty()) return QByteArrayList{};
    return std::nullopt;
}

UserDefaults::WriteResult UserDefaults::set(const QString& key, const QVariant& newValue) {
    return write(key, [&](const std::optional<QVariant>&) { return std::optional<QVariant>(newValue); });
}

UserDefaults::WriteResult UserDefaults::remove(const QString& key) {
    return write(key, [](const std::optional<QVariant>&) { return std::optional<QVariant>(); });
}

UserDefaults::WriteResult UserDefaults::update(const QString& key, const Change& change) { return write(key, change); }

// With an empty Change, write() skips the change step but still merges and saves, even when
// nothing is pending.
UserDefaults::WriteResult UserDefaults::sync() { return write({}, {}); }

bool UserDefaults::hasUnsavedChanges() const {
    QMutexLocker lock(&mutex_);
    return !pending_.isEmpty();
}

// Holds writeMutex_ throughout so that no write of this instance lands between reading the file
// and adopting it, which would bring old values back. Pending changes are laid over the disk
// values and win.
void UserDefaults::reload() {
    QMutexLocker writing(&writeMutex_);
    StoreFile file = readStoreFile(path_);
    if (file.unreadable) return;  // the next write sets it aside
    Pending pending;
    {
        QMutexLocker lock(&mutex_);
        pending = pending_;
    }
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) apply(file.values, it.key(), it.value());
    adopt(std::move(file.values));
}

UserDefaults::WriteResult UserDefaults::write(const QString& key, const Change& change) {
    QMutexLocker writing(&writeMutex_);
    // The folder has to exist before the lock is taken, since the lock file lies beside the store.
    QDir().mkpath(QFileInfo(path_).absolutePath());  // a first save creates the folder; a failure shows below
    auto lock = FileLock::acquire(lockFileName());

    // Without the lock the disk cannot be read for a merge: work on what this
    // instance holds, and keep the change for the next write.
    StoreFile base;
    Pending pending;
    {
        QMutexLocker guard(&mutex_);
        // values_ already includes the pending changes; only a fresh read from disk needs them
        // applied.
        if (!lock) base.values = values_;
        pending = pending_;
    }
    if (lock) {
        base = readStoreFile(path_);
        for (auto it = pending.cbegin(); it != pending.cend(); ++it) apply(base.values, it.key(), it.value());
    }

    if (change) {
        const auto current = base.values.constFind(key);
        const std::optional<QJsonValue> before =
            current == base.values.constEnd() ? std::nullopt : std::optional<QJsonValue>(*current);
        const std::optional<QVariant> after = change(before ? fromStored(*before) : std::nullopt);
        std::optional<QJsonValue> stored;
        if (after) {
            auto form = storedForm(*after);
            // A refused value returns before pending_ or values_ is touched, so both stay as they
            // were and nothing is written.
            if (!form) {
                qCWarning(defaultsLog()) << "Not stored:" << key << form.error();
                return std::unexpected(AtomicWriteError{path_, QStringLiteral("%1: %2").arg(key, form.error()), 0});
            }
            stored = *form;
        }
        // An equal value is not recorded as pending, though the file is still written below. A
        // real change also goes into the local pending, so that a failed save can be retried.
        if (stored != before) {
            apply(base.values, key, stored);
            pending.insert(key, stored);
        }
    }

    // Starts as success, and each step runs only if the one before it succeeded: without the lock,
    // or with an unreadable store still in place, path_ is not written.
    WriteResult result;
    if (!lock) {
        result = std::unexpected(AtomicWriteError{lock.error().path, lock.error().message, 0});
    } else if (base.unreadable) {
        result = setAside(path_);
    }
    if (result) result = writeFileAtomically(path_, QJsonDocument(base.values).toJson(QJsonDocument::Indented));
    if (!result)
        qCWarning(defaultsLog()) << "Settings not saved; the change is kept until the next save:" << result.error().path
                         << result.error().message;
    {
        QMutexLocker guard(&mutex_);
        // Success clears all of it, because base held the earlier pending changes too; failure
        // keeps those plus the new one. writeMutex_ has kept other writers out since the copy was
        // made.
        pending_ = result ? Pending{} : pending;
    }
    // Adopted after a failure as well, so the getters show the new value while it waits to be
    // saved.
    adopt(std::move(base.values));
    return result;
}

// Going from {a: 1, b: 2} to {a: 1, c: 3} emits changed for c, then for b. The keys are gathered
// first and emitted once mutex_ is released: it is not recursive, so a directly connected slot
// that calls a getter would otherwise block for good.
void UserDefaults::adopt(QJsonObject values) {
    QStringList changedKeys;
    {
        QMutexLocker guard(&mutex_);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            const auto old = values_.constFind(it.key());
            if (old == values_.constEnd() || *old != *it) changedKeys.append(it.key());
        }
        for (auto it = values_.constBegin(); it != values_.constEnd(); ++it)
            if (!values.contains(it.key())) changedKeys.append(it.key());
        values_ = std::move(values);
    }
    for (const QString& key : changedKeys) Q_EMIT changed(key);
}

}  // namespace quill
