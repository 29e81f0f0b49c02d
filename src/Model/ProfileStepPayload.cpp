/*
 * Reads, writes and creates the parameters of a profile step, stored as an object whose one key is
 * the step kind's raw value. fromJson() picks the kind by testing keys in a fixed order;
 * readObject() then runs the matching reader over the nested object and turns a recorded error
 * into a failed result. toJson() writes only the current form, so older spellings the readers
 * accept are replaced when a step is saved again. defaultPayload() fills in a newly added step,
 * and phase() gives the number by which steps are sorted.
 */
#include "Model/ProfileStepPayload.h"

#include "Model/LUTLibraryListing.h"
#include "Platform/L10n.h"

namespace quill {
namespace {

using P = ProfileStepPayload;
using Kind = JsonDecodeError::Kind;

// Compares the counts only. Two alternatives in swapped places would still compile, so the order
// has to be checked by hand.
static_assert(std::variant_size_v<P::Value> == rawValueTable(ProfileStepKind{}).size(),
              "one payload alternative per step kind, in the kind's order");

QString key(const char* name) { return QString::fromLatin1(name); }
// toJson() takes the outer key from here, while fromJson() spells the same names out, so a renamed
// raw value has to be changed in both.
QString key(ProfileStepKind kind) { return rawValue(kind); }

// The readers below keep going after a bad key; this one check at the end discards their partly
// filled parameters.
std::expected<P, JsonDecodeError> finish(const JsonReader& r, P payload) {
    if (!r.ok()) return std::unexpected(*r.error());
    return payload;
}

// Both keys are required: a step without its model or factor fails to decode instead of taking the
// values defaultPayload() would give.
P::FaceRestore readFaceRestore(JsonReader& r) {
    P::FaceRestore f;
    r.requireEnum(key("model"), f.model);
    r.require(key("upscale"), f.upscale);
    return f;
}

P::Crop readCrop(JsonReader& r) {
    P::Crop c;
    r.requireEnum(key("aspect"), c.aspect);
    r.require(key("locked"), c.locked);
    return c;
}

// Older profiles stored a number of clockwise quarter turns instead of a turn.
P::Rotate90 readRotate(JsonReader& r) {
    P::Rotate90 rotate;
    // A turn that is present wins, and quarters is then not looked at.
    if (r.hasValue(key("turn"))) {
        r.readEnum(key("turn"), rotate.turn);
        return rotate;
    }
    std::optional<qint64> quarters;
    r.read(key("quarters"), quarters);
    // A missing count or one below 2 gives cw90, 2 gives deg180, and 3 or more gives ccw90, three
    // clockwise quarters being one counter-clockwise.
    if (!quarters || *quarters < 2)
        rotate.turn = ProfileRotateTurn::cw90;
    else if (*quarters == 2)
        rotate.turn = ProfileRotateTurn::deg180;
    else
        rotate.turn = ProfileRotateTurn::ccw90;
    return rotate;
}

P::Look readLook(JsonReader& r) {
    P::Look l;
    r.requireEnum(key("look"), l.look);
    r.require(key("intensity"), l.intensity);
    // Set before the optional read, so a look stored without a dot size gets 2.0, the value the
    // default look step also uses.
    l.ditherDotSize = 2.0;
    r.read(key("ditherDotSize"), l.ditherDotSize);
    return l;
}

// Only the id is required. A step without a name still decodes, and ProfileStep::summary() then
// shows the general LUT title.
P::LUT readLUT(JsonReader& r) {
    P::LUT l;
    r.require(key("id"), l.id);
    r.read(key("name"), l.name);
    return l;
}

P::FilmGrain readFilmGrain(JsonReader& r) {
    P::FilmGrain g;
    r.requireEnum(key("preset"), g.preset);
    // Required even when the preset is off, where the summary does not show it.
    r.require(key("strength"), g.strength);
    return g;
}

P::Vignette readVignette(JsonReader& r) {
    P::Vignette v;
    r.require(key("amount"), v.amount);
    return v;
}

// An edge count: "edge", else the older "width", else `fallback`; at least 1.
qint64 readEdge(JsonReader& r, qint64 fallback) {
    // The optional tells a missing edge from a stored 0: a missing one moves on to width and then
    // the fallback, a stored 0 becomes 1. Without an edge, a width of 3000 wins over a fallback of
    // 2048.
    std::optional<qint64> edge;
    r.read(key("edge"), edge);
    if (!edge) r.read(key("width"), edge);
    return std::max<qint64>(edge.value_or(fallback), 1);
}

P::Scale readScale(JsonReader& r) {
    // A step without a sizing key counts as dimensions, and an unrecognised sizing ends up there
    // too; both then need width, height and mode.
    QString sizing = key("dimensions");
    r.read(key("sizing"), sizing);
    if (sizing == u"longEdge") return {{ProfileScaleSpec::LongEdge{readEdge(r, 2048)}}};
    if (sizing == u"shortEdge") return {{ProfileScaleSpec::ShortEdge{readEdge(r, 1600)}}};
    ProfileScaleSpec::Dimensions d;
    r.require(key("width"), d.width);
    r.require(key("height"), d.height);
    r.requireEnum(key("mode"), d.mode);
    return {{d}};
}

// Reads the parameters of `kind` from the object under its key.
template <typename Parameters>
std::expected<P, JsonDecodeError> readObject(const QJsonObject& outer, const QString& path, const QString& name,
                                             Parameters (*read)(JsonReader&)) {
    // toObject() turns a value that is not an object into an empty one, so fromJson() tests with
    // holdsObject before coming here. The path grows by the key: steps[2].payload and lut give
    // steps[2].payload.lut, and an empty path adds no leading dot.
    JsonReader r(outer.value(name).toObject(), path.isEmpty() ? name : path + QLatin1Char('.') + name);
    Parameters parameters = read(r);
    return finish(r, P{std::move(parameters)});
}

}  // namespace

int ProfileStepPayload::phase() const {
    switch (kind()) {
    case ProfileStepKind::dustScratch:
    case ProfileStepKind::bakeDenoise:
    case ProfileStepKind::bakeDeblur:
    case ProfileStepKind::faceRestore:
    case ProfileStepKind::colorize: return 0;
    case ProfileStepKind::scale: return 2;
    // A kind not named above counts as an edit, so a new restoration kind needs its own case or it
    // sorts in among the edits.
    default: return 1;
    }
}

ProfileStepPayload ProfileStepPayload::defaultPayload(ProfileStepKind kind, const ProfileStepDefaultSources& sources) {
    switch (kind) {
    case ProfileStepKind::dustScratch: return {DustScratch{}};
    case ProfileStepKind::bakeDenoise: return {BakeDenoise{}};
    case ProfileStepKind::bakeDeblur: return {BakeDeblur{}};
    case ProfileStepKind::faceRestore: {
        // Without a preferredFaceModel callback the model is gfpgan14; the upscale factor is 2
        // either way.
        const FaceRestoreModelID model =
            sources.preferredFaceModel ? sources.preferredFaceModel() : FaceRestoreModelID::gfpgan14;
        return {FaceRestore{model, 2}};
    }
    case ProfileStepKind::colorize: return {Colorize{}};
    case ProfileStepKind::autoWhiteBalance: return {AutoWhiteBalance{}};
    case ProfileStepKind::autoEnhance: return {AutoEnhance{}};
    case ProfileStepKind::crop: return {Crop{CropAspectRatio::square, true}};
    case ProfileStepKind::rotate90: return {Rotate90{ProfileRotateTurn::cw90}};
    case ProfileStepKind::flipHorizontal: return {FlipHorizontal{}};
    case ProfileStepKind::flipVertical: return {FlipVertical{}};
    case ProfileStepKind::look: return {Look{PhotoLook::dokument, 0.85, 2.0}};
    case ProfileStepKind::lut: {
        const std::vector<LUTLibraryEntry> items = sources.lutLibrary ? sources.lutLibrary->items() : std::vector<LUTLibraryEntry>{};
        // A missing or empty library still yields a step, with a fresh random id and no name.
        // Otherwise the library's first entry is taken.
        if (items.empty()) return {LUT{QUuid::createUuid(), QString()}};
        return {LUT{items.front().id, items.front().displayName}};
    }
    case ProfileStepKind::filmGrain: return {FilmGrain{FilmGrainPreset::fine, 0.2}};
    case ProfileStepKind::vignette: return {Vignette{0.3}};
    case ProfileStepKind::scale: return {Scale{{ProfileScaleSpec::Dimensions{1600, 1600, ScaleFitMode::fill}}}};
    }
    return {DustScratch{}};
}

std::expected<ProfileStepPayload, JsonDecodeError> ProfileStepPayload::fromJson(const QJsonObject& o, const QString& path) {
    // The first rule that applies decides, even when a later key would also fit.
    // "Present" includes null; "holds an object" does not.
    const auto present = [&](const char* name) { return o.contains(key(name)); };
    const auto holdsObject = [&](const char* name) { return o.value(key(name)).isObject(); };

    // Kinds without parameters need only their key, whatever it holds: {"dustScratch": null,
    // "crop": {}} is a dust-and-scratch step.
    if (present("dustScratch")) return P{DustScratch{}};
    if (present("bakeDenoise")) return P{BakeDenoise{}};
    if (present("bakeDeblur")) return P{BakeDeblur{}};
    // Kinds with required parameters need an object. A crop key holding null is passed over, and
    // if no later key matches, decoding ends in the unknown-payload error.
    if (holdsObject("faceRestore")) return readObject(o, path, key("faceRestore"), readFaceRestore);
    if (present("colorize")) return P{Colorize{}};
    // gentleClean is a look and not a step kind, so this key becomes a look step, which toJson()
    // writes under look.
    if (present("gentleClean")) return P{Look{PhotoLook::gentleClean, 0.85, 2.0}};
    if (present("autoWhiteBalance")) return P{AutoWhiteBalance{}};
    // ettr is accepted as a second name and saved back as autoEnhance.
    if (present("autoEnhance") || present("ettr")) return P{AutoEnhance{}};
    if (holdsObject("crop")) return readObject(o, path, key("crop"), readCrop);
    // The object test has to come first: the line after it takes whatever rotate90 holds as a
    // clockwise turn, which would lose a stored turn.
    if (holdsObject("rotate90")) return readObject(o, path, key("rotate90"), readRotate);
    if (present("rotate90")) return P{Rotate90{ProfileRotateTurn::cw90}};
    if (present("flipHorizontal")) return P{FlipHorizontal{}};
    if (present("flipVertical")) return P{FlipVertical{}};
    if (holdsObject("look")) return readObject(o, path, key("look"), readLook);
    if (holdsObject("lut")) return readObject(o, path, key("lut"), readLUT);
    if (holdsObject("filmGrain")) return readObject(o, path, key("filmGrain"), readFilmGrain);
    if (holdsObject("vignette")) return readObject(o, path, key("vignette"), readVignette);
    if (holdsObject("scale")) return readObject(o, path, key("scale"), readScale);
    return std::unexpected(JsonDecodeError{Kind::dataCorrupted, path, QStringLiteral("Unknown ProfileStepPayload")});
}

QJsonObject ProfileStepPayload::toJson() const {
    // Stays empty for kinds without parameters, giving for example {"colorize": {}}, which
    // fromJson() recognises by the key alone.
    QJsonObject inner;
    if (const auto* f = get<FaceRestore>()) {
        inner.insert(key("model"), rawValue(f->model));
        inner.insert(key("upscale"), f->upscale);
    } else if (const auto* c = get<Crop>()) {
        inner.insert(key("aspect"), rawValue(c->aspect));
        inner.insert(key("locked"), c->locked);
    } else if (const auto* r = get<Rotate90>()) {
        inner.insert(key("turn"), rawValue(r->turn));
    } else if (const auto* l = get<Look>()) {
        inner.insert(key("look"), rawValue(l->look));
        inner.insert(key("intensity"), l->intensity);
        inner.insert(key("ditherDotSize"), l->ditherDotSize);
    } else if (const auto* lut = get<LUT>()) {
        inner.insert(key("id"), storedUuidText(lut->id));
        inner.insert(key("name"), lut->name);
    } else if (const auto* g = get<FilmGrain>()) {
        inner.insert(key("preset"), rawValue(g->preset));
        inner.insert(key("strength"), g->strength);
    } else if (const auto* v = get<Vignette>()) {
        inner.insert(key("amount"), v->amount);
    } else if (const auto* s = get<Scale>()) {
        // Width and height are written as they stand, while edge counts are raised to at least 1,
        // matching readEdge(): an edge of 0 is saved as 1.
        if (const auto* d = std::get_if<ProfileScaleSpec::Dimensions>(&s->spec.sizing)) {
            inner.insert(key("sizing"), key("dimensions"));
            inner.insert(key("width"), d->width);
            inner.insert(key("height"), d->height);
            inner.insert(key("mode"), rawValue(d->mode));
        } else if (const auto* e = std::get_if<ProfileScaleSpec::LongEdge>(&s->spec.sizing)) {
            inner.insert(key("sizing"), key("longEdge"));
            inner.insert(key("edge"), std::max<qint64>(e->pixels, 1));
        } else {
            inner.insert(key("sizing"), key("shortEdge"));
            inner.insert(key("edge"), std::max<qint64>(std::get<ProfileScaleSpec::ShortEdge>(s->spec.sizing).pixels, 1));
        }
    }
    return QJsonObject{{key(kind()), inner}};
}

// ProfileStep::summary() shows this title as the whole line of a rotation step.
QString title(ProfileRotateTurn turn) {
    switch (turn) {
    case ProfileRotateTurn::ccw90: return L10n::text("profileStep.rotateCCW90");
    case ProfileRotateTurn::deg180: return L10n::text("profileStep.rotate180");
    case ProfileRotateTurn::cw90: return L10n::text("profileStep.rotateCW90");
    }
    return {};
}

}  // namespace quill
