/*
 * Turns an edit record into JSON and back, and judges whether the record holds anything worth
 * storing. Reading goes from bytes through decode and fromJson into the private read, which
 * collects errors in one JsonReader and hands back either a whole document or the error. Writing
 * goes through toJson into encoded, which merges in members found earlier by unknownMembers and
 * refuses numbers JSON cannot hold. The key names in read and toJson form one format, so a key
 * changed on one side must change on the other too.
 */
#include "Model/EditSidecarDocument.h"

#include "Platform/JsonFinite.h"
#include "Platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace quill {
namespace {

// Must match the default of esrganBlend in the header; otherwise a freshly built document would no
// longer count as neutral.
constexpr double kNeutralBlend = 0.7;
constexpr double kNeutralBlendTolerance = 0.001;

QString sidecarKey(const char* name) {
    return QString::fromLatin1(name);
}

// An absent flag and a stored false mean the same, which is why toJson can leave false flags out.
bool isTrue(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

// Internet date-times only: a date without an offset would be read as local time.
const QRegularExpression& dateTimePattern() {
    // Group 1 is the date and time up to the seconds, group 2 the offset; the fraction is matched
    // but not captured. "2024-05-01T10:20:30.75+02:00" is rejoined as "2024-05-01T10:20:30+02:00"
    // and ends up as 08:20:30 UTC. An offset without a colon, such as "+0200", does not match.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    return pattern;
}

// Fractions of a second are dropped: files keep whole seconds.
std::optional<QDateTime> parseDate(const QString& text) {
    const QRegularExpressionMatch match = dateTimePattern().match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QDateTime date = QDateTime::fromString(match.captured(1) + match.captured(2), Qt::ISODate);
    // The pattern checks the shape alone: "2024-02-30T10:00:00Z" passes it and is turned away
    // here.
    if (!date.isValid()) return std::nullopt;
    return date.toUTC();
}

// Gives none for an invalid date or a year outside 1 to 9999, since the reading pattern takes
// exactly four year digits. The milliseconds are subtracted before the year is tested, so
// 10:20:30.750 becomes 10:20:30.
std::optional<QString> sidecarDateText(const QDateTime& date) {
    if (!date.isValid()) return std::nullopt;
    QDateTime utc = date.toUTC();
    utc = utc.addMSecs(-utc.time().msec());
    const int year = utc.date().year();
    if (year < 1 || year > 9999) return std::nullopt;
    return utc.toString(Qt::ISODate);
}

// Missing text is a success that yields none, while text that is no valid date records an error in
// the reader. The two must stay apart: a damaged date fails the whole document instead of quietly
// vanishing.
bool readDate(JsonReader& r, const QString& name, std::optional<QDateTime>& out) {
    std::optional<QString> text;
    if (!r.read(name, text)) return false;
    if (!text) {
        out.reset();
        return true;
    }
    out = parseDate(*text);
    if (!out)
        return r.fail(JsonDecodeError::Kind::invalidValue, name, QStringLiteral("invalid date \"%1\"").arg(*text));
    return true;
}

// The list is built aside and handed over after the last element has been read, so a failure
// leaves none rather than half a list. An empty array gives a present but empty list, which
// isNeutral and toJson treat like none.
void readDisabledFaces(JsonReader& r, std::optional<std::vector<SidecarDisabledFace>>& out) {
    const QString name = sidecarKey("disabledFaces");
    out.reset();
    QJsonArray array;
    if (!r.hasValue(name) || !r.read(name, array)) return;
    std::vector<SidecarDisabledFace> faces;
    faces.reserve(std::size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Puts the index into the error path, for example "disabledFaces[2]" for the third
        // element.
        const QString path = QStringLiteral("%1[%2]").arg(name).arg(i);
        if (!array.at(i).isObject()) {
            r.fail(JsonDecodeError::Kind::typeMismatch, path, QStringLiteral("expected an object"));
            return;
        }
        JsonReader inner(array.at(i).toObject(), r.pathOf(path));
        faces.push_back(SidecarDisabledFace::read(inner));
        if (!r.merge(inner)) return;
    }
    out = std::move(faces);
}

}  // namespace

// write() removes the photo's sidecars when this returns true, so a new field that holds a user's
// edit must be tested here or it will be lost on saving.
bool EditSidecarDocument::isNeutral() const {
    // The comparison is exact and case-sensitive: "off" is neutral, while "Off" or a mode unknown
    // here is not, so such a document is kept.
    const auto isOffOrAbsent = [](const std::optional<QString>& raw, std::initializer_list<const char*> neutral) {
        if (!raw) return true;
        for (const char* text : neutral) {
            if (*raw == QLatin1String(text)) return true;
        }
        return false;
    };
    if (adjustments != EditAdjustments::defaultValue()) return false;
    if (includeDenoiseBake || includeDeblurBake || includeFaceRestore) return false;
    if (!isOffOrAbsent(restoreDeblurModeRaw, {"off"})) return false;
    if (!isOffOrAbsent(restoreFaceModeRaw, {"protect", "off"})) return false;
    // The negated comparison matters for NaN: it makes the document non-neutral, so saving reaches
    // the error in encoded() instead of removing the sidecar. A blend of 0.7005 is neutral, 0.702
    // is not.
    if (restoreScaleChoice != 1 || !useRealESRGAN || !(std::fabs(esrganBlend - kNeutralBlend) < kNeutralBlendTolerance))
        return false;
    if (disabledFaces && !disabledFaces->empty()) return false;
    return !isTrue(inpaintApplied) && !isTrue(colorizeApplied) && !isTrue(deblurBakeApplied);
}

// Narrower than the opposite of isNeutral: changed adjustments, switched-off faces or a different
// blend make a document worth storing but do not by themselves call for a replay.
bool EditSidecarDocument::needsAIWork() const {
    return includeDenoiseBake || includeDeblurBake || includeFaceRestore || restoreScaleChoice > 1 ||
           isTrue(inpaintApplied) || isTrue(colorizeApplied) || isTrue(deblurBakeApplied);
}

std::expected<EditSidecarDocument, JsonDecodeError> EditSidecarDocument::fromJson(const QJsonObject& object) {
    return read(object, nullptr);
}

// Runs the same reader as fromJson, so the set of known keys is defined in one place and cannot
// drift from what is really read.
QJsonObject EditSidecarDocument::unknownMembers(const QJsonObject& object) {
    QJsonObject unknown;
    if (!read(object, &unknown)) return {};
    return unknown;
}

// Each key asked for here counts as known, and what was not asked for is reported through
// `unknown`. A key dropped from this list would therefore start to be carried along by rewrites.
// `unknown` may be null and is left untouched on failure.
std::expected<EditSidecarDocument, JsonDecodeError> EditSidecarDocument::read(const QJsonObject& object,
                                                                              QJsonObject* unknown) {
    JsonReader r(object);
    QJsonObject unknownAdjustments;
    EditSidecarDocument d;
    r.require(sidecarKey("schemaVersion"), d.schemaVersion);
    r.require(sidecarKey("sourceFileName"), d.sourceFileName);
    r.read(sidecarKey("pixelWidth"), d.pixelWidth);
    r.read(sidecarKey("pixelHeight"), d.pixelHeight);
    readDate(r, sidecarKey("sourceModificationDate"), d.sourceModificationDate);
    r.requirePresent(sidecarKey("adjustments"));
    if (r.ok()) {
        JsonReader inner = r.child(sidecarKey("adjustments"));
        d.adjustments = EditAdjustments::read(inner);
        // Has to follow EditAdjustments::read, because the members left over are known once that
        // call has asked for its own.
        unknownAdjustments = inner.unaskedMembers();
        r.merge(inner);
    }
    r.read(sidecarKey("profileID"), d.profileID);
    r.require(sidecarKey("includeDenoiseBake"), d.includeDenoiseBake);
    r.read(sidecarKey("includeDeblurBake"), d.includeDeblurBake);
    r.require(sidecarKey("includeFaceRestore"), d.includeFaceRestore);
    r.read(sidecarKey("restoreFaceModeRaw"), d.restoreFaceModeRaw);
    r.read(sidecarKey("denoiseBakeStrength"), d.denoiseBakeStrength);
    // Plain text: a method this version does not know reads as none.
    std::optional<QString> method;
    if (r.read(sidecarKey("denoiseBakeMethod"), method) && method)
        d.denoiseBakeMethod = enumFromRawValue<DenoiseBakeMethod>(*method);
    r.read(sidecarKey("selectedDeblurModelRaw"), d.selectedDeblurModelRaw);
    r.read(sidecarKey("restoreDeblurModeRaw"), d.restoreDeblurModeRaw);
    r.read(sidecarKey("selectedFaceModelRaw"), d.selectedFaceModelRaw);
    r.require(sidecarKey("restoreScaleChoice"), d.restoreScaleChoice);
    r.require(sidecarKey("useRealESRGAN"), d.useRealESRGAN);
    r.require(sidecarKey("esrganBlend"), d.esrganBlend);
    if (r.ok()) readDisabledFaces(r, d.disabledFaces);
    r.read(sidecarKey("inpaintApplied"), d.inpaintApplied);
    r.read(sidecarKey("inpaintEdgeSoftness"), d.inpaintEdgeSoftness);
    r.read(sidecarKey("inpaintMaskFingerprint"), d.inpaintMaskFingerprint);
    r.read(sidecarKey("colorizeApplied"), d.colorizeApplied);
    r.read(sidecarKey("deblurBakeApplied"), d.deblurBakeApplied);
    r.read(sidecarKey("deblurRegionModeRaw"), d.deblurRegionModeRaw);

    // Retired keys of older versions: still checked, so a damaged file is not
    // mistaken for a good one, then dropped.
    bool retiredFlag = false;
    double retiredNumber = 0;
    r.read(sidecarKey("includeDustScratchClean"), retiredFlag);
    r.read(sidecarKey("dustScratchStrength"), retiredNumber);
    r.read(sidecarKey("deblurBakeStrength"), retiredNumber);

    // The single exit for errors: the reads above mostly ignore their results and rely on the
    // reader remembering a failure, so the partly filled document must not be used before this
    // check.
    if (!r.ok()) return std::unexpected(*r.error());
    if (unknown) {
        *unknown = r.unaskedMembers();
        // "adjustments" itself was asked for, so it is not among the top-level leftovers; its
        // inner ones are nested under the same key, where encoded() looks for them.
        if (!unknownAdjustments.isEmpty()) unknown->insert(sidecarKey("adjustments"), unknownAdjustments);
    }
    return d;
}

std::expected<EditSidecarDocument, JsonDecodeError> EditSidecarDocument::decode(const QByteArray& bytes) {
    auto object = parseJsonObject(bytes);
    if (!object) return std::unexpected(object.error());
    return fromJson(*object);
}

// Optional fields without a value are left out, not written as null. Reading the result back need
// not give an equal document: false flags, an empty face list and fractions of a second are lost.
QJsonObject EditSidecarDocument::toJson() const {
    QJsonObject o;
    o.insert(sidecarKey("schemaVersion"), schemaVersion);
    o.insert(sidecarKey("sourceFileName"), sourceFileName);
    if (pixelWidth) o.insert(sidecarKey("pixelWidth"), *pixelWidth);
    if (pixelHeight) o.insert(sidecarKey("pixelHeight"), *pixelHeight);
    if (sourceModificationDate) {
        // A date that cannot be expressed costs just this one member; the edit itself is still
        // saved.
        if (const auto text = sidecarDateText(*sourceModificationDate))
            o.insert(sidecarKey("sourceModificationDate"), *text);
        else
            qCWarning(logCategory("Sidecar"))
                << "Leaving out a modification date that cannot be stored:" << *sourceModificationDate;
    }
    o.insert(sidecarKey("adjustments"), adjustments.toJson());
    if (profileID) o.insert(sidecarKey("profileID"), storedUuidText(*profileID));
    o.insert(sidecarKey("includeDenoiseBake"), includeDenoiseBake);
    o.insert(sidecarKey("includeDeblurBake"), includeDeblurBake);
    o.insert(sidecarKey("includeFaceRestore"), includeFaceRestore);
    if (restoreFaceModeRaw) o.insert(sidecarKey("restoreFaceModeRaw"), *restoreFaceModeRaw);
    if (denoiseBakeStrength) o.insert(sidecarKey("denoiseBakeStrength"), *denoiseBakeStrength);
    if (denoiseBakeMethod) o.insert(sidecarKey("denoiseBakeMethod"), rawValue(*denoiseBakeMethod));
    if (selectedDeblurModelRaw) o.insert(sidecarKey("selectedDeblurModelRaw"), *selectedDeblurModelRaw);
    if (restoreDeblurModeRaw) o.insert(sidecarKey("restoreDeblurModeRaw"), *restoreDeblurModeRaw);
    if (selectedFaceModelRaw) o.insert(sidecarKey("selectedFaceModelRaw"), *selectedFaceModelRaw);
    o.insert(sidecarKey("restoreScaleChoice"), restoreScaleChoice);
    o.insert(sidecarKey("useRealESRGAN"), useRealESRGAN);
    o.insert(sidecarKey("esrganBlend"), esrganBlend);
    if (disabledFaces && !disabledFaces->empty()) {
        QJsonArray faces;
        for (const SidecarDisabledFace& face : *disabledFaces) faces.append(face.toJson());
        o.insert(sidecarKey("disabledFaces"), faces);
    }
    // The softness and fingerprint describe an applied inpaint, so values left over from one that
    // is no longer applied stay out of the file.
    if (isTrue(inpaintApplied)) {
        o.insert(sidecarKey("inpaintApplied"), true);
        if (inpaintEdgeSoftness) o.insert(sidecarKey("inpaintEdgeSoftness"), *inpaintEdgeSoftness);
        if (inpaintMaskFingerprint) o.insert(sidecarKey("inpaintMaskFingerprint"), *inpaintMaskFingerprint);
    }
    if (isTrue(colorizeApplied)) o.insert(sidecarKey("colorizeApplied"), true);
    if (isTrue(deblurBakeApplied)) {
        o.insert(sidecarKey("deblurBakeApplied"), true);
        if (deblurRegionModeRaw) o.insert(sidecarKey("deblurRegionModeRaw"), *deblurRegionModeRaw);
    }
    return o;
}

// The document's own values win over `kept`. With a kept {"x": 5, "adjustments": {"y": 2}}, x is
// added at the top and y inside the adjustments, each where that name is still free.
std::expected<QByteArray, SidecarError> EditSidecarDocument::encoded(const QJsonObject& kept) const {
    QJsonObject object = toJson();
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        // toJson writes "adjustments" in every case, so without this branch the test below would
        // find the key taken and drop the nested extras.
        if (it.key() == sidecarKey("adjustments") && it->isObject()) {
            QJsonObject adjustmentsObject = object.value(it.key()).toObject();
            const QJsonObject extra = it->toObject();
            for (auto e = extra.constBegin(); e != extra.constEnd(); ++e)
                if (!adjustmentsObject.contains(e.key())) adjustmentsObject.insert(e.key(), e.value());
            // The object changed above is a copy, so it must be put back to take effect.
            object.insert(it.key(), adjustmentsObject);
        } else if (!object.contains(it.key())) {
            object.insert(it.key(), it.value());
        }
    }
    // Checked after the merge so that kept members are covered too. Qt would write NaN or infinity
    // as null, silently losing the value. The error's path stays empty here; write() fills it in.
    if (const auto path = firstNonFiniteNumber(object))
        return std::unexpected(SidecarError{SidecarError::Kind::encodeFailed,
                                            {},
                                            QStringLiteral("\"%1\" is not a finite number").arg(*path),
                                            std::nullopt, 0});
    // QJsonObject keeps its keys sorted, so every level comes out in key order.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

}  // namespace quill
