#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Model/DenoiseBakeMethod.h"
#include "Model/EditAdjustments.h"
#include "Model/SelectableFace.h"
#include "Platform/JsonRead.h"

#include <array>
#include <expected>
#include <optional>
#include <vector>

// The per-photo sidecar: a JSON file beside the photo that records its
// adjustments, the restore settings, which pixel bakes were applied (the editor
// replays them when the photo is opened), the faces switched off and facts about
// the source file.
//
// For photo file name N in folder D there are two places, tried in this order:
//   primary  D/.Quillmarrow/N.json
//   legacy   D/N.quillmarrow.json      (used while the hidden folder is unusable)
// A ".Quillmarrow" that is not a real folder (a plain file, a symbolic link) is
// never used: nothing is read, written or removed through it.
//
// A rewrite keeps what a newer version of the same schema version added: the
// members of the sidecar being replaced that this version does not read.
//
// A sidecar this version cannot read (a hand edit, a value from a newer version)
// is never deleted or replaced: writing moves it aside to "<its name>.unreadable"
// (or ".unreadable-2" and so on when that is taken) and logs it, so it can be
// renamed back by hand.
namespace quill {

struct SidecarError {
    enum class Kind {
        encodeFailed,  // a number that JSON cannot hold (NaN, infinity)
        readFailed,    // the file exists but cannot be read as a file
        decodeFailed,  // the file is not a sidecar this version understands; see decodeError
        writeFailed,   // writing, or moving an unreadable file aside, failed
    };
    Kind kind = Kind::writeFailed;
    QString path;
    QString message;
    std::optional<JsonDecodeError> decodeError;
    int error = 0;  // for writeFailed: the system's error number (ENOSPC, EROFS, …), 0 when none applies
};

struct SidecarReadResult;

struct EditSidecarDocument {
private:
    static std::expected<EditSidecarDocument, JsonDecodeError> read(const QJsonObject& object, QJsonObject* unknown);

public:
    // The schema this version writes; a file of another one keeps no unknown members.
    static constexpr qint64 kSchemaVersion = 1;
    qint64 schemaVersion = kSchemaVersion;  // written as 1; not checked on reading
    QString sourceFileName;  // last path component of the photo
    std::optional<qint64> pixelWidth;
    std::optional<qint64> pixelHeight;
    std::optional<QDateTime> sourceModificationDate;  // stored in UTC, whole seconds
    EditAdjustments adjustments;
    std::optional<QUuid> profileID;  // the profile active when the document was built
    bool includeDenoiseBake = false;
    bool includeDeblurBake = false;             // the deblur mode is not off
    bool includeFaceRestore = false;            // the face mode is a face model
    std::optional<QString> restoreFaceModeRaw;  // see RestoreFaceMode
    std::optional<double> denoiseBakeStrength;
    std::optional<DenoiseBakeMethod> denoiseBakeMethod;  // stored text other than a method reads as none
    std::optional<QString> selectedDeblurModelRaw;       // "gopro" or "reds"
    std::optional<QString> restoreDeblurModeRaw;         // see RestoreDeblurMode
    std::optional<QString> selectedFaceModelRaw;         // a FaceRestoreModelID's raw value
    qint64 restoreScaleChoice = 1;                       // upscale factor of the restore run; 1 = none
    bool useRealESRGAN = true;                           // upscale with the super-resolution model
    double esrganBlend = 0.7;                            // blend of the super-resolution result
    std::optional<std::vector<SidecarDisabledFace>> disabledFaces;
    std::optional<bool> inpaintApplied;  // written only when true, and only then the two below
    std::optional<double> inpaintEdgeSoftness;
    std::optional<QString> inpaintMaskFingerprint;
    std::optional<bool> colorizeApplied;         // written only when true
    std::optional<bool> deblurBakeApplied;       // written only when true, and only then the region
    std::optional<QString> deblurRegionModeRaw;  // a DeblurRegionMode's raw value

    // Exact over all fields; dates compare as instants.
    bool operator==(const EditSidecarDocument&) const = default;

    // Records nothing worth keeping: default adjustments, no bakes, no face-model
    // restore, scale 1 with the super-resolution model at blend 0.7 (±0.001), no
    // switched-off faces. File facts, profile, strengths, methods and chosen
    // models do not count. A neutral document is never written.
    bool isNeutral() const;
    // Opening the photo must replay restoration or bakes.
    bool needsAIWork() const;

    // JSON keyed by the field names. Required: schemaVersion, sourceFileName,
    // adjustments, includeDenoiseBake, includeFaceRestore, restoreScaleChoice,
    // useRealESRGAN, esrganBlend. The retired keys includeDustScratchClean,
    // dustScratchStrength and deblurBakeStrength are type-checked and dropped.
    static std::expected<EditSidecarDocument, JsonDecodeError> fromJson(const QJsonObject& object);
    // What a newer version of the same schema wrote that this one does not read:
    // the unknown top-level members, and under "adjustments" the unknown members
    // of that object. A rewrite keeps them (write()). Empty for an unreadable object.
    static QJsonObject unknownMembers(const QJsonObject& object);
    static std::expected<EditSidecarDocument, JsonDecodeError> decode(const QByteArray& bytes);
    QJsonObject toJson() const;
    // Pretty-printed with sorted keys at every level; the members of `kept`
    // (unknownMembers of the file being replaced) are added where this document
    // has no member of that name.
    std::expected<QByteArray, SidecarError> encoded(const QJsonObject& kept = {}) const;

    // Primary, then legacy.
    static std::array<QString, 2> candidateURLs(const QString& photoPath);
    // The first candidate that exists, reads and decodes; the others that exist
    // but fail are listed, so the caller can tell an unedited photo from one whose
    // sidecar it cannot read.
    static SidecarReadResult load(const QString& photoPath);
    // Stores the document and returns the file written; a neutral document
    // removes the photo's sidecars instead and returns none. Fails, with every
    // existing file left as it was, when encoding or writing fails; a neutral
    // document fails when a readable sidecar remains that could not be removed.
    static std::expected<std::optional<QString>, SidecarError> write(const EditSidecarDocument& document,
                                                                     const QString& photoPath);
    // Removes both candidates; unreadable ones are moved aside instead. Never fails
    // towards the caller.
    static void deleteSidecars(const QString& photoPath);
    // Whether the hidden folder can take files: an existing entry must be a real
    // folder (not a symbolic link) the process may write into; a missing one is
    // created. The leading dot already hides it.
    static bool ensureHiddenFolder(const QString& folderPath);
};

// What reading a photo's sidecar found.
struct SidecarReadResult {
    enum class Kind {
        document,    // a candidate was read; see document and path
        none,        // no candidate exists: the photo has no sidecar
        unreadable,  // candidates exist, but none could be read; see unreadable
    };
    Kind kind = Kind::none;
    std::optional<EditSidecarDocument> document;
    QString path;  // the file the document came from
    // Every existing candidate that could not be read, in candidate order, also
    // when a later candidate gave the document.
    std::vector<SidecarError> unreadable;
};

inline constexpr char kHiddenSidecarFolderName[] = ".Quillmarrow";

}  // namespace quill
