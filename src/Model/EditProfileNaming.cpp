#include "Model/EditProfile.h"

#include "Platform/RawImageExtensions.h"

#include <QLocale>

namespace quill {
namespace {

// The stem of copies of an image that has no file of its own.
const QString& brandStem() {
    static const QString stem = QStringLiteral("ORVENA");
    return stem;
}

// The last path component without its extension; a leading dot does not start
// an extension (".profile" keeps its name).
QString stemOf(const QString& path) {
    QStringView name(path);
    while (name.endsWith(QLatin1Char('/'))) name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < name.size() - 1) name = name.left(dot);
    return name.toString();
}

// Dates in names look the same on every machine: a fixed locale with Western
// digits and the Gregorian calendar, in the system's time zone.
QString formatDate(const QDateTime& date, const QString& pattern) {
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale.toString(date.toLocalTime(), pattern);
}

bool isUnsafe(char32_t c) {
    return c == U'/' || c == U'\\' || QChar::category(c) == QChar::Other_Control;
}

// The prefix and the stem come from the user and from other systems' file
// names; the result must stay one visible file inside the destination folder.
QString safeFileName(const QString& name) {
    QString out;
    out.reserve(name.size());
    qsizetype bytes = 0;
    bool leading = true;
    for (const char32_t c : name.toUcs4()) {
        char32_t safe = isUnsafe(c) ? U'_' : c;
        if (leading && safe == U'.') safe = U'_';
        leading = false;
        const qsizetype size = safe < 0x80 ? 1 : safe < 0x800 ? 2 : safe < 0x10000 ? 3 : 4;  // UTF-8 bytes
        if (bytes + size > EditProfile::kMaxExportBaseNameBytes) break;
        bytes += size;
        out += QString::fromUcs4(&safe, 1);
    }
    return out;
}

}  // namespace

QString EditProfile::exportBaseName(const std::optional<QString>& sourcePath, const QDateTime& date, qint64 serial) const {
    QString stem = sourcePath ? stemOf(*sourcePath) : brandStem();
    if (stem.isEmpty()) stem = brandStem();

    QString name;
    switch (naming) {
    case ProfileNamingStyle::keepName:
        name = stem;
        break;
    case ProfileNamingStyle::prefix:
        name = namingPrefix.trimmed() + stem;
        break;
    case ProfileNamingStyle::dateTime:
        name = formatDate(date, QStringLiteral("yyyy-MM-dd_HHmmss")) + QLatin1Char('_') + stem;
        break;
    case ProfileNamingStyle::dateSerial:
        name = formatDate(date, QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_') +
               QString::asprintf("%03lld", static_cast<long long>(serial));
        break;
    }
    return safeFileName(name);
}

QString EditProfile::outputExtension(ProfileOutputFormat format, const std::optional<QString>& sourceExtension) {
    switch (format) {
    case ProfileOutputFormat::heic: return QStringLiteral("heic");
    case ProfileOutputFormat::jpeg: return QStringLiteral("jpg");
    case ProfileOutputFormat::png: return QStringLiteral("png");
    case ProfileOutputFormat::matchSource: return outputExtensionForSource(sourceExtension);
    }
    return outputExtensionForSource(sourceExtension);
}

QString EditProfile::outputExtensionForSource(const std::optional<QString>& sourceExtension) {
    const QString ext = sourceExtension.value_or(QString()).toLower();
    if (rawImageExtensions().contains(ext)) return QStringLiteral("heic");
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("png")) return ext;
    return QStringLiteral("heic");
}

void EditProfile::giveCopiesNamesOfTheirOwn() {
    const bool nameOfSource = naming == ProfileNamingStyle::keepName ||
                              (naming == ProfileNamingStyle::prefix && namingPrefix.trimmed().isEmpty());
    if (copiesOnly && destination == ProfileDestination::besideOriginal && nameOfSource)
        naming = ProfileNamingStyle::dateSerial;
}

}  // namespace quill
