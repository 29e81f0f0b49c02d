#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "Platform/AtomicFile.h"

#include <expected>
#include <functional>
#include <optional>

// The user's settings, keyed exactly as the program writes them
// ("quillmarrow.profiles.v3", ...), in one JSON store per user.
//
// Stored form: one JSON object, key to value. Text, booleans and finite numbers
// are JSON's own; a string list is an array of strings; a byte array is
// {"bytes": "<base64>"}; a list of byte arrays (QByteArrayList) an array of those.
// Other types (and non-finite numbers) are refused.
// The typed getters read the way the platform's defaults do: integer() accepts
// a whole number (or text that spells one), number() any finite number (or its
// text), boolean() a boolean or true/false/1/0/yes/no. A value that cannot be
// read as the asked type reads as absent.
//
// Writing. Every set, remove and update is one read-modify-write of the file
// under the store's lock (FileLock on "<store>.lock"): the store is read as it
// is on disk now, so a change another running copy made to any other key is
// kept, the change is applied, and the whole store is written atomically
// (AtomicFile). A write that fails (full disk, read-only folder, lock held too
// long) leaves the file byte-identical, is logged and returned to the caller;
// the change stays in memory and is written again with the next write (or
// sync()). A store file that does not parse is never read as the truth: it
// reads as empty and is set aside as "<store>.unreadable" (then .2, ...) before
// anything is written over it.
//
// An older INI store (the platform's QSettings format) named by the second
// constructor argument is read once, when the JSON store does not exist yet.
//
// Threads: readers may be worker threads; writes happen on the thread that
// owns the instance. changed(key) fires after every write or reload that really
// changes a value, including a change found on disk from another process.
// One instance is shared by every window (standard()); tests install their own
// with a temporary store (setStandardForTesting()).
namespace quill {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    using WriteResult = std::expected<void, AtomicWriteError>;
    // Given the stored value (nullopt when absent), returns the value to store
    // (nullopt removes the key).
    using Change = std::function<std::optional<QVariant>(const std::optional<QVariant>& stored)>;

    explicit UserDefaults(const QString& storePath, const QString& legacyIniPath = {}, QObject* parent = nullptr);
    ~UserDefaults() override;

    static UserDefaults& standard();
    // Replaces the shared instance (nullptr restores the user's own store).
    static void setStandardForTesting(UserDefaults* defaults);

    bool contains(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    // A list of byte arrays; absent unless every element is one (an empty array
    // is an empty list).
    std::optional<QByteArrayList> dataArray(const QString& key) const;
    std::optional<QVariant> value(const QString& key) const;

    WriteResult set(const QString& key, const QVariant& value);
    WriteResult remove(const QString& key);
    // One read-modify-write of `key` that no other process's write can fall
    // between: `change` sees the value on disk now (with this instance's unsaved
    // changes applied) and runs under the store's locks, so it must not call back
    // into this instance.
    WriteResult update(const QString& key, const Change& change);
    // Writes the changes that have not reached the disk, adopting the rest of the
    // store from disk.
    WriteResult sync();
    // Adopts the store as it is on disk now, keeping unsaved changes.
    void reload();
    bool hasUnsavedChanges() const;

    QString fileName() const { return path_; }
    QString lockFileName() const { return path_ + QStringLiteral(".lock"); }

Q_SIGNALS:
    void changed(const QString& key);

private:
    using Pending = QMap<QString, std::optional<QJsonValue>>;
    WriteResult write(const QString& key, const Change& change);
    void adopt(QJsonObject values);

    const QString path_;
    mutable QMutex mutex_;  // guards values_ and pending_
    QJsonObject values_;    // in stored form
    Pending pending_;       // changes not yet on disk (nullopt: removed)
    QMutex writeMutex_;     // one read-modify-write at a time within the process
};

}  // namespace quill
