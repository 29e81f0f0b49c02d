#pragma once
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

// The user's settings, keyed exactly as the program writes them
// ("quillmarrow.profiles.v3", ...), over one INI store per user.
//
// INI keeps only text for scalar values, so the typed getters read the text the
// way the platform's defaults do: integer() accepts a whole number (or text that
// spells one), number() any finite number, boolean() true/false/1/0/yes/no.
// A value that cannot be read as the asked type reads as absent. Byte arrays and
// string lists keep their type in the store.
//
// One instance is shared by every window (standard()); tests install their own
// with a temporary store (setStandardForTesting()). changed(key) fires after every
// set or remove that really changes the stored value.
namespace quill {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(const QString& iniPath, QObject* parent = nullptr);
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
    std::optional<QVariant> value(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();

    QString fileName() const;

Q_SIGNALS:
    void changed(const QString& key);

private:
    mutable QMutex mutex_;  // readers may be worker threads
    std::unique_ptr<QSettings> settings_;
};

}  // namespace quill
