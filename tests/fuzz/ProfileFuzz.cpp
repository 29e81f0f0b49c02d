// Profile JSON (a stored list of profiles, or one profile): any bytes decode or fail
// cleanly; a profile that decodes writes back to JSON that decodes to the same
// JSON, answers its queries, and names its copies as single safe file names.
#include "FuzzSupport.h"

#include "Model/EditProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void check(const QJsonObject& object) {
    using namespace quill;
    const auto profile = EditProfile::fromJson(object, QStringLiteral("[0]"));
    if (!profile) {
        (void)profile.error().message();
        return;
    }
    const QJsonObject written = profile->toJson();
    const auto again = EditProfile::fromJson(written);
    fuzz::require(again.has_value(), "a written profile decodes");
    fuzz::require(again->toJson() == written, "writing is stable");

    (void)profile->lockedCropAspect();
    (void)profile->faceRestoreSettings();
    (void)profile->outputQualityForExtension(u"jpg");
    for (const ProfileStep& step : profile->steps) (void)step.summary();
    if (const auto scale = profile->scaleSpec()) (void)scale->summary();
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    for (const auto& source : {std::optional<QString>(QStringLiteral("/photos/IMG_0042.CR2")), std::optional<QString>()}) {
        const QString name = profile->exportBaseName(source, date, profile->exportSerial);
        const QByteArray utf8 = name.toUtf8();
        fuzz::require(!name.isEmpty() && !name.startsWith(QLatin1Char('.')), "a name, not hidden");
        fuzz::require(!name.contains(QLatin1Char('/')) && !name.contains(QChar(0)), "one file name");
        fuzz::require(utf8.size() <= EditProfile::kMaxExportBaseNameBytes, "within the byte limit");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quill::fuzz::prepare();
    const QJsonDocument document = QJsonDocument::fromJson(quill::fuzz::bytes(data, size));
    if (document.isObject()) check(document.object());
    for (const QJsonValue& item : document.array())
        if (item.isObject()) check(item.toObject());
    return 0;
}
