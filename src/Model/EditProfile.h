#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <QUuid>

#include "Model/EditAdjustments.h"
#include "Model/ProfileColorLabel.h"
#include "Model/ProfileDestination.h"
#include "Model/ProfileNamingStyle.h"
#include "Model/ProfileOutputFormat.h"
#include "Model/ProfileStep.h"

#include <expected>
#include <optional>
#include <vector>

namespace quill {

// A batch profile: a named recipe of steps applied to one photo or to many, and
// the rules for writing the results. A plain value: the profile screens edit a
// copy and hand it back whole; the store keeps the list as JSON.
struct EditProfile {
    QUuid id;  // stays the same through edits
    QString name;
    ProfileColorLabel color = ProfileColorLabel::teal;
    qint64 sortOrder = 0;  // the store lists profiles ascending by it
    bool copiesOnly = true;  // false: each photo is saved in place over its own file
    ProfileDestination destination = ProfileDestination::besideOriginal;
    std::optional<QByteArray> destinationBookmark;  // the fixed destination folder
    std::optional<QString> destinationPathHint;     // readable path of that folder, for display only
    ProfileNamingStyle naming = ProfileNamingStyle::dateSerial;
    QString namingPrefix;  // used by the `prefix` naming style
    ProfileOutputFormat outputFormat = ProfileOutputFormat::matchSource;
    double outputQuality = 0.92;  // lossy formats; meaningful in 0.05…1.0
    qint64 exportSerial = 1;      // next serial of the `dateSerial` naming style
    std::vector<ProfileStep> steps;  // kept in phase order

    // The face model and upscale factor of the first face-restore step.
    struct FaceRestoreSettings {
        FaceRestoreModelID model = FaceRestoreModelID::gfpgan14;
        int upscale = 2;  // 1, 2 or 4
        bool operator==(const FaceRestoreSettings&) const = default;
    };

    // The keys of an older profile, which held options where steps are now.
    struct V2Keys {
        std::optional<CropAspectRatio> forcedCropAspect;
        std::optional<bool> lockCropAspect;
        std::optional<EditAdjustments> seedAdjustments;
        std::optional<bool> runGentleClean;
        std::optional<bool> applyAutoWhiteBalance;
        std::optional<bool> applyETTR;
    };

    std::optional<ProfileStep> firstStep(ProfileStepKind kind) const;
    bool containsStep(ProfileStepKind kind) const;
    // The aspect the editor forces on the photo's crop while the profile is
    // active: only the first crop step counts, and only when it is locked.
    std::optional<CropAspectRatio> lockedCropAspect() const;
    // An upscale other than 1, 2 or 4 reads as 2.
    std::optional<FaceRestoreSettings> faceRestoreSettings() const;
    std::optional<ProfileScaleSpec> scaleSpec() const;
    // Removes every step with this identifier.
    void removeStep(const QUuid& stepID);
    // The quality for the encoder of a file with this extension: none for PNG and
    // for extensions that name no known format, else outputQuality clamped to
    // 0.05…1.0.
    std::optional<double> outputQualityForExtension(QStringView fileExtension) const;

    // The name, without extension, of the copy of `sourcePath` written at `date`
    // (converted to the system's time zone) as the `serial`-th copy of a
    // `dateSerial` profile; without a source the stem is the brand word. The
    // name is a single safe file name whatever the prefix and the source hold:
    // separators and control characters become "_", it never starts with a dot
    // and never exceeds kMaxExportBaseNameBytes of UTF-8.
    QString exportBaseName(const std::optional<QString>& sourcePath, const QDateTime& date, qint64 serial) const;
    // A copies-only profile writing beside the original whose copies would take
    // their source's name (a kept name, or a blank prefix) names them by date and
    // serial instead; any other profile is left as it is. The one rule of the
    // store, the profile editor's Save and its destination picker.
    void giveCopiesNamesOfTheirOwn();
    // Room for "." and the longest extension within a 255-byte file name.
    static constexpr qsizetype kMaxExportBaseNameBytes = 255 - 5;
    // The extension, lower case and without the dot, of a copy in `format` of a
    // source with this extension.
    static QString outputExtension(ProfileOutputFormat format, const std::optional<QString>& sourceExtension);
    // The `matchSource` rule: JPEG and PNG keep their extension, anything else
    // (camera RAW included) becomes HEIC.
    static QString outputExtensionForSource(const std::optional<QString>& sourceExtension);

    // The steps an older profile's options stand for, in phase order, each with a
    // new identifier.
    static std::vector<ProfileStep> stepsFromV2Keys(const V2Keys& keys);

    // The profile seeded into every store, and its fixed identifier.
    static const QUuid& builtInJPEGExportID();
    static EditProfile builtInJPEGExport(qint64 sortOrder);

    // "id", "name" and "color" are required; other keys default when absent or
    // null. A present value of the wrong type, an unknown raw value or a step that
    // cannot be read fails the whole profile with an error naming the key
    // ("steps[1].payload.crop.locked"). Dust-and-scratch steps are dropped and
    // the steps put into phase order; without "steps" they are built from the
    // older keys. `path` prefixes the keys errors name.
    static std::expected<EditProfile, JsonDecodeError> fromJson(const QJsonObject& object, const QString& path = {});
    // The current keys only; the bookmark and the path hint only when present.
    QJsonObject toJson() const;

    bool operator==(const EditProfile&) const = default;
};

}  // namespace quill
