/*
 * Describes, orders and stores one step of a profile, leaving the parameters themselves to its
 * payload. summary() picks its wording by the payload's alternative, and sortedByPhase() compares
 * the payloads' phase numbers. Reading JSON checks the step's own two keys first and then hands
 * the nested object to the payload's decoder, so errors from both levels come back through the
 * same return type.
 */
#include "Model/ProfileStep.h"

#include "Model/SummaryText.h"
#include "Platform/L10n.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>

namespace quill {
namespace {

using P = ProfileStepPayload;
using SummaryText::nearestInteger;
using SummaryText::separator;

QString percent(double fraction) { return nearestInteger(fraction * 100) + QLatin1Char('%'); }

// The vignette keeps printf's rounding (12.5 gives 12), unlike the other
// percentages, which round halves away from zero.
QString printfPercent(double fraction) {
    const double value = fraction * 100;
    // This first call only measures the text. The second writes one byte more than that length for
    // the terminator, which lands in the spare byte QByteArray keeps after its data.
    const int length = std::snprintf(nullptr, 0, "%.0f%%", value);
    QByteArray text(length, Qt::Uninitialized);
    std::snprintf(text.data(), std::size_t(length) + 1, "%.0f%%", value);
    return QString::fromLatin1(text);
}

// Merges the lambdas into one callable with an overload per alternative. None of those used below
// is generic, so an alternative without a lambda stops the build at std::visit.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 16).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

QString ProfileStep::summary() const {
    // Naming QString as the result converts what each lambda returns, so the lambdas need not
    // agree on a return type.
    return std::visit<QString>(
        Overloaded{
            [](const P::DustScratch&) { return L10n::text("profileStep.dustScratch"); },
            [](const P::BakeDenoise&) { return L10n::text("profileStep.bakeDenoise"); },
            [](const P::BakeDeblur&) { return L10n::text("profileStep.bakeDeblur"); },
            [](const P::FaceRestore& f) {
                return title(f.model) + separator() + QString::number(f.upscale) + SummaryText::timesSign();
            },
            [](const P::Colorize&) { return L10n::text("profileStep.colorize"); },
            [](const P::AutoWhiteBalance&) { return L10n::text("profile.summaryAutoWB"); },
            [](const P::AutoEnhance&) { return L10n::text("profile.summaryAutoEnhance"); },
            [](const P::Crop& c) {
                return title(c.aspect) + separator() + L10n::text(c.locked ? "profileStep.locked" : "profileStep.unlocked");
            },
            [](const P::Rotate90& r) { return title(r.turn); },
            [](const P::FlipHorizontal&) { return L10n::text("profileStep.flipHorizontal"); },
            [](const P::FlipVertical&) { return L10n::text("profileStep.flipVertical"); },
            [](const P::Look& l) {
                // Dithering shows its dot size where the other looks show their intensity (0.85
                // reads as 85%).
                if (l.look == PhotoLook::dither)
                    return macTitle(l.look) + separator() + L10n::text("adjust.ditherDotSize") + QLatin1Char(' ') +
                           nearestInteger(l.ditherDotSize);
                return macTitle(l.look) + separator() + percent(l.intensity);
            },
            [](const P::LUT& l) { return l.name.isEmpty() ? L10n::text("profileStep.lut") : l.name; },
            [](const P::FilmGrain& g) {
                // The strength is left out when the grain is off, even if one is stored.
                if (g.preset == FilmGrainPreset::off) return title(g.preset);
                return title(g.preset) + separator() + percent(g.strength);
            },
            [](const P::Vignette& v) { return printfPercent(v.amount); },
            [](const P::Scale& s) { return s.spec.summary(); },
        },
        payload.value);
}

// Works on its own copy of the list, so the caller has to use the result. Scale, crop, colorize,
// look have phases 2, 1, 0, 1 and become colorize, crop, look, scale; a sort that is not stable
// could swap crop and look.
std::vector<ProfileStep> ProfileStep::sortedByPhase(std::vector<ProfileStep> steps) {
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ProfileStep& a, const ProfileStep& b) { return a.payload.phase() < b.payload.phase(); });
    return steps;
}

std::expected<ProfileStep, JsonDecodeError> ProfileStep::fromJson(const QJsonObject& object, const QString& path) {
    JsonReader r(object, path);
    ProfileStep step;
    QJsonObject payload;
    r.require(QStringLiteral("id"), step.id);
    r.require(QStringLiteral("payload"), payload);
    // The payload is decoded only once both keys have been read. On failure the local step is
    // dropped, so no half-filled step reaches the caller.
    if (!r.ok()) return std::unexpected(*r.error());
    auto decoded = ProfileStepPayload::fromJson(payload, r.pathOf(QStringLiteral("payload")));
    if (!decoded) return std::unexpected(decoded.error());
    step.payload = std::move(*decoded);
    return step;
}

// The id is written through the same helper as a LUT's id in the payload, which keeps stored
// identifiers in one form.
QJsonObject ProfileStep::toJson() const {
    return QJsonObject{{QStringLiteral("id"), storedUuidText(id)}, {QStringLiteral("payload"), payload.toJson()}};
}

}  // namespace quill
