#include "Platform/UserDefaults.h"

#include "Platform/AppInfo.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStandardPaths>

#include <cmath>

namespace quill {
namespace {

QMutex gStandardMutex;
UserDefaults* gOverride = nullptr;

QString defaultStorePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           AppInfo::folderName() + QLatin1Char('/') + AppInfo::folderName() + QStringLiteral(".ini");
}

// A scalar as the INI store holds it: text, or a typed value set in this run.
std::optional<QString> scalarText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return v.toString();
    default: return std::nullopt;
    }
}

}  // namespace

UserDefaults::UserDefaults(const QString& iniPath, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
    QMutexLocker lock(&gStandardMutex);
    if (gOverride) return *gOverride;
    static UserDefaults* shared = new UserDefaults(defaultStorePath(), QCoreApplication::instance());
    return *shared;
}

void UserDefaults::setStandardForTesting(UserDefaults* defaults) {
    QMutexLocker lock(&gStandardMutex);
    gOverride = defaults;
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return settings_->contains(key);
}

std::optional<QVariant> UserDefaults::value(const QString& key) const {
    QMutexLocker lock(&mutex_);
    if (!settings_->contains(key)) return std::nullopt;
    return settings_->value(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    return scalarText(*v);
}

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
    if (!v || v->typeId() != QMetaType::QStringList) {
        // The INI format reads a one-element list back as a plain string only when
        // it was written as one; a typed list always comes back as a list.
        return std::nullopt;
    }
    return v->toStringList();
}

void UserDefaults::set(const QString& key, const QVariant& newValue) {
    const auto old = value(key);
    if (old && *old == newValue && old->typeId() == newValue.typeId()) return;
    {
        QMutexLocker lock(&mutex_);
        settings_->setValue(key, newValue);
        settings_->sync();
    }
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString& key) {
    {
        QMutexLocker lock(&mutex_);
        if (!settings_->contains(key)) return;
        settings_->remove(key);
        settings_->sync();
    }
    Q_EMIT changed(key);
}

void UserDefaults::sync() {
    QMutexLocker lock(&mutex_);
    settings_->sync();
}

QString UserDefaults::fileName() const {
    QMutexLocker lock(&mutex_);
    return settings_->fileName();
}

}  // namespace quill
