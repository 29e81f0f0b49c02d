/*
 * Reads, writes and queries batch profiles. Reading takes the general settings first and then the
 * steps, either from the "steps" array or, when there is none, from the older option keys, which
 * are converted into equivalent steps. Both routes end in ProfileStep::sortedByPhase, so other
 * code sees one ordered list whichever form the file had, and writing uses the steps form only.
 * The step queries all rest on firstStep and return nothing when the profile has no step of that
 * kind.
 */
#include "Model/EditProfile.h"

#include "Model/ExportSaveFormat.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

using Kind = JsonDecodeError::Kind;
using P = ProfileStepPayload;

QString profileKey(const char* name) { return QString::fromLatin1(name); }

constexpr double kMinQuality = 0.05;
constexpr double kMaxQuality = 1.0;
constexpr double kDefaultQuality = 0.92;
// Older profiles counted a seed as "gentle clean" when its detail values were
// within this distance of the preset's.
constexpr double kGentleCleanTolerance = 0.05;
// Grain and vignette at or below this made no visible change.
constexpr double kEffectThreshold = 0.001;

// The numbers are the look's intensity and dither dot size, in the order stepsFromV2Keys fills
// them from a seed.
P gentleCleanLook() { return P{P::Look{PhotoLook::gentleClean, 0.85, 2.0}}; }

// Bookmarks are stored as Base64 text; anything else is refused rather than
// read as a different folder.
bool readBookmark(JsonReader& r, std::optional<QByteArray>& out) {
    std::optional<QString> text;
    // An absent bookmark is not an error: it returns true and leaves `out` untouched.
    if (!r.read(profileKey("destinationBookmark"), text)) return false;
    if (!text) return true;
    const QByteArray ascii = text->toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // The decoder alone accepts text whose padding is missing, so the length is checked too:
    // "TWE=" decodes, "TWE" is refused. The comparison with the original text catches characters
    // that toLatin1 dropped or replaced, which could otherwise leave different but decodable text.
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || ascii.size() % 4 != 0 ||
        QString::fromLatin1(ascii) != *text)
        return r.fail(Kind::dataCorrupted, profileKey("destinationBookmark"), QStringLiteral("not valid Base64"));
    out = decoded.decoded;
    return true;
}

// The "steps" array. An error inside a step keeps the step's own path
// ("steps[1].payload.crop.locked").
std::expected<std::vector<ProfileStep>, JsonDecodeError> readSteps(JsonReader& r) {
    QJsonArray array;
    if (!r.read(profileKey("steps"), array)) return std::unexpected(*r.error());
    std::vector<ProfileStep> steps;
    steps.reserve(std::size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Gives errors the element's place in the file: with no outer path, the second element is
        // "steps[1]".
        const QString itemPath = r.pathOf(QStringLiteral("steps[%1]").arg(i));
        if (!array[i].isObject())
            return std::unexpected(JsonDecodeError{Kind::typeMismatch, itemPath, QStringLiteral("expected an object")});
        auto step = ProfileStep::fromJson(array[i].toObject(), itemPath);
        if (!step) return std::unexpected(step.error());
        // Tested after decoding, so a damaged dust-and-scratch step still fails the whole profile,
        // while a readable one is dropped.
        if (step->kind() != ProfileStepKind::dustScratch) steps.push_back(std::move(*step));
    }
    return ProfileStep::sortedByPhase(std::move(steps));
}

bool readV2Keys(JsonReader& r, EditProfile::V2Keys& keys) {
    r.readEnum(profileKey("forcedCropAspect"), keys.forcedCropAspect);
    r.read(profileKey("lockCropAspect"), keys.lockCropAspect);
    if (r.hasValue(profileKey("seedAdjustments"))) {
        JsonReader seed = r.child(profileKey("seedAdjustments"));
        // The nested record is read only while `r` is still good. The merge then carries the
        // seed's errors into `r`, and a seed that failed is left unset.
        if (r.ok()) {
            EditAdjustments adjustments = EditAdjustments::read(seed);
            if (r.merge(seed)) keys.seedAdjustments = std::move(adjustments);
        }
    }
    r.read(profileKey("runGentleClean"), keys.runGentleClean);
    r.read(profileKey("applyAutoWhiteBalance"), keys.applyAutoWhiteBalance);
    r.read(profileKey("applyETTR"), keys.applyETTR);
    return r.ok();
}

}  // namespace

// Returns a copy, so changing the result does not change the profile. "First" means first in list
// order, which is phase order.
std::optional<ProfileStep> EditProfile::firstStep(ProfileStepKind kind) const {
    const auto it = std::find_if(steps.begin(), steps.end(), [kind](const ProfileStep& s) { return s.kind() == kind; });
    if (it == steps.end()) return std::nullopt;
    return *it;
}

bool EditProfile::containsStep(ProfileStepKind kind) const { return firstStep(kind).has_value(); }

std::optional<CropAspectRatio> EditProfile::lockedCropAspect() const {
    const auto step = firstStep(ProfileStepKind::crop);
    if (!step) return std::nullopt;
    // The pointer is used unchecked, so a step of kind crop must carry a Crop payload.
    // faceRestoreSettings and scaleSpec rely on the same match between kind and payload.
    const auto* crop = step->payload.get<P::Crop>();
    if (!crop->locked) return std::nullopt;
    return crop->aspect;
}

std::optional<EditProfile::FaceRestoreSettings> EditProfile::faceRestoreSettings() const {
    const auto step = firstStep(ProfileStepKind::faceRestore);
    if (!step) return std::nullopt;
    const auto* face = step->payload.get<P::FaceRestore>();
    const qint64 u = face->upscale;
    // Compared as 64 bits before narrowing, so a huge value cannot wrap into a valid factor:
    // 4294967300 would narrow to 4 but gives 2 here.
    return FaceRestoreSettings{face->model, (u == 1 || u == 2 || u == 4) ? int(u) : 2};
}

std::optional<ProfileScaleSpec> EditProfile::scaleSpec() const {
    const auto step = firstStep(ProfileStepKind::scale);
    if (!step) return std::nullopt;
    return step->payload.get<P::Scale>()->spec;
}

void EditProfile::removeStep(const QUuid& stepID) {
    std::erase_if(steps, [&](const ProfileStep& s) { return s.id == stepID; });
}

std::optional<double> EditProfile::outputQualityForExtension(QStringView fileExtension) const {
    const auto format = exportSaveFormat(fileExtension);
    if (!format || *format == ExportSaveFormat::png) return std::nullopt;
    // NaN cannot come from a file (the reader refuses it) but would pass
    // through a clamp to the encoder.
    if (std::isnan(outputQuality)) return kDefaultQuality;
    // The stored quality is not limited on reading, so the limit is applied here: 1.7 gives 1.0
    // and 0 gives 0.05.
    return std::clamp(outputQuality, kMinQuality, kMaxQuality);
}

// Each call makes new identifiers, so reading the same older file twice gives steps with different
// ids. The order of the appends need not follow the phases, because the list is sorted at the end.
std::vector<ProfileStep> EditProfile::stepsFromV2Keys(const V2Keys& keys) {
    std::vector<ProfileStep> steps;
    const auto append = [&](P payload) { steps.push_back(ProfileStep{QUuid::createUuid(), std::move(payload)}); };

    const bool runGentleClean = keys.runGentleClean.value_or(false);
    if (runGentleClean) append(gentleCleanLook());
    if (keys.applyAutoWhiteBalance.value_or(false)) append(P{P::AutoWhiteBalance{}});
    if (keys.applyETTR.value_or(false)) append(P{P::AutoEnhance{}});
    // Original and free name no fixed ratio to force, so they yield no step, and lockCropAspect
    // has no effect without a fixed aspect.
    if (keys.forcedCropAspect && *keys.forcedCropAspect != CropAspectRatio::original &&
        *keys.forcedCropAspect != CropAspectRatio::free)
        append(P{P::Crop{*keys.forcedCropAspect, keys.lockCropAspect.value_or(false)}});

    // Only the look, grain and vignette, and a match with the gentle clean preset, become steps;
    // other seed values such as exposure are not carried over.
    if (keys.seedAdjustments) {
        const EditAdjustments& seed = *keys.seedAdjustments;
        const EditAdjustments& preset = EditAdjustments::gentleCleanPreset();
        if (seed.look != PhotoLook::none) append(P{P::Look{seed.look, seed.lookIntensity, seed.ditherDotSize}});
        if (seed.filmGrain != FilmGrainPreset::off && seed.filmGrainStrength > kEffectThreshold)
            append(P{P::FilmGrain{seed.filmGrain, seed.filmGrainStrength}});
        if (seed.vignette > kEffectThreshold) append(P{P::Vignette{seed.vignette}});
        // The preset has denoise 0.35 and sharpen 0.22. A seed with 0.33 and 0.20 is 0.02 away on
        // both and gains the look; one with denoise 0.45 is 0.10 away and does not. The first two
        // tests keep a second look step from being added.
        if (!runGentleClean && seed.look == PhotoLook::none &&
            std::fabs(seed.denoise - preset.denoise) < kGentleCleanTolerance &&
            std::fabs(seed.sharpen - preset.sharpen) < kGentleCleanTolerance)
            append(gentleCleanLook());
    }
    return ProfileStep::sortedByPhase(std::move(steps));
}

const QUuid& EditProfile::builtInJPEGExportID() {
    static const QUuid id = QUuid::fromString(QStringLiteral("C3333333-3333-3333-3333-333333333333"));
    return id;
}

// copiesOnly, outputQuality and exportSerial repeat the struct's defaults, so changing those
// defaults leaves this profile as it is. It has no steps and so only converts.
EditProfile EditProfile::builtInJPEGExport(qint64 sortOrder) {
    EditProfile p;
    p.id = builtInJPEGExportID();
    p.name = QStringLiteral("JPEG Export");
    p.color = ProfileColorLabel::olive;
    p.sortOrder = sortOrder;
    p.copiesOnly = true;
    p.destination = ProfileDestination::askEachTime;
    p.naming = ProfileNamingStyle::keepName;
    p.outputFormat = ProfileOutputFormat::jpeg;
    p.outputQuality = kDefaultQuality;
    p.exportSerial = 1;
    return p;
}

std::expected<EditProfile, JsonDecodeError> EditProfile::fromJson(const QJsonObject& object, const QString& path) {
    JsonReader r(object, path);
    EditProfile p;
    // The results of these reads can be ignored because the reader keeps the error; the check
    // after the last one catches a failure in any of them.
    r.require(profileKey("id"), p.id);
    r.require(profileKey("name"), p.name);
    r.requireEnum(profileKey("color"), p.color);
    r.read(profileKey("sortOrder"), p.sortOrder);
    r.read(profileKey("copiesOnly"), p.copiesOnly);
    r.readEnum(profileKey("destination"), p.destination);
    readBookmark(r, p.destinationBookmark);
    r.read(profileKey("destinationPathHint"), p.destinationPathHint);
    r.readEnum(profileKey("naming"), p.naming);
    r.read(profileKey("namingPrefix"), p.namingPrefix);
    r.readEnum(profileKey("outputFormat"), p.outputFormat);
    r.read(profileKey("outputQuality"), p.outputQuality);
    r.read(profileKey("exportSerial"), p.exportSerial);
    // Must come before the steps are read. The branch below returns the profile without looking at
    // `r` again, so an earlier error, such as a missing id, would be lost when the steps are good.
    if (!r.ok()) return std::unexpected(*r.error());
    // Presence decides, not content: an empty array gives a profile without steps, and the older
    // keys are not consulted.
    if (r.hasValue(profileKey("steps"))) {
        auto steps = readSteps(r);
        if (!steps) return std::unexpected(steps.error());
        p.steps = std::move(*steps);
        return p;
    }
    V2Keys keys;
    if (!readV2Keys(r, keys)) return std::unexpected(*r.error());
    p.steps = stepsFromV2Keys(keys);
    return p;
}

QJsonObject EditProfile::toJson() const {
    QJsonArray stepArray;
    for (const ProfileStep& step : steps) stepArray.append(step.toJson());

    QJsonObject o;
    o.insert(profileKey("id"), storedUuidText(id));
    o.insert(profileKey("name"), name);
    o.insert(profileKey("color"), rawValue(color));
    o.insert(profileKey("sortOrder"), sortOrder);
    o.insert(profileKey("copiesOnly"), copiesOnly);
    o.insert(profileKey("destination"), rawValue(destination));
    // toBase64 pads its output by default, which readBookmark depends on, since it refuses a
    // length that is not a multiple of four.
    if (destinationBookmark) o.insert(profileKey("destinationBookmark"), QString::fromLatin1(destinationBookmark->toBase64()));
    if (destinationPathHint) o.insert(profileKey("destinationPathHint"), *destinationPathHint);
    o.insert(profileKey("naming"), rawValue(naming));
    o.insert(profileKey("namingPrefix"), namingPrefix);
    o.insert(profileKey("outputFormat"), rawValue(outputFormat));
    o.insert(profileKey("outputQuality"), outputQuality);
    o.insert(profileKey("exportSerial"), exportSerial);
    // Written even when empty. Without the key, fromJson would take the file for an older profile
    // and look for the option keys.
    o.insert(profileKey("steps"), stepArray);
    return o;
}

}  // namespace quill
