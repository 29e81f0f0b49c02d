#pragma once
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Model/CropAspectRatio.h"
#include "Model/FaceRestoreModelID.h"
#include "Model/FilmGrainPreset.h"
#include "Model/PhotoLook.h"
#include "Model/ProfileScaleSpec.h"
#include "Model/ProfileStepKind.h"
#include "Platform/JsonRead.h"

#include <expected>
#include <functional>
#include <variant>

namespace quill {

class LUTLibraryListing;

// A quarter or half turn of a rotate step.
enum class ProfileRotateTurn { ccw90, deg180, cw90 };

constexpr auto rawValueTable(ProfileRotateTurn) {
    using T = ProfileRotateTurn;
    return std::array{std::pair{T::ccw90, "ccw90"}, std::pair{T::deg180, "deg180"}, std::pair{T::cw90, "cw90"}};
}

// Localised ("profileStep.rotateCW90").
QString title(ProfileRotateTurn turn);

// Where the parameters of a new step come from. An absent source stands for an
// empty LUT library and for no installed face model.
struct ProfileStepDefaultSources {
    const LUTLibraryListing* lutLibrary = nullptr;
    std::function<FaceRestoreModelID()> preferredFaceModel;
};

// What one step of a batch profile does, with its parameters: one alternative per
// ProfileStepKind, in the same order. The record keeps any value its fields can
// hold; the editing screens keep values in their ranges.
struct ProfileStepPayload {
    struct DustScratch {
        bool operator==(const DustScratch&) const = default;
    };
    struct BakeDenoise {
        bool operator==(const BakeDenoise&) const = default;
    };
    struct BakeDeblur {
        bool operator==(const BakeDeblur&) const = default;
    };
    struct FaceRestore {
        FaceRestoreModelID model = FaceRestoreModelID::gfpgan14;
        qint64 upscale = 2;  // enlargement of the restore run; EditProfile::faceRestoreSettings normalises it
        bool operator==(const FaceRestore&) const = default;
    };
    struct Colorize {
        bool operator==(const Colorize&) const = default;
    };
    struct AutoWhiteBalance {
        bool operator==(const AutoWhiteBalance&) const = default;
    };
    struct AutoEnhance {
        bool operator==(const AutoEnhance&) const = default;
    };
    struct Crop {
        CropAspectRatio aspect = CropAspectRatio::square;
        bool locked = true;  // forced on the photo's crop while the profile is active
        bool operator==(const Crop&) const = default;
    };
    struct Rotate90 {
        ProfileRotateTurn turn = ProfileRotateTurn::cw90;
        bool operator==(const Rotate90&) const = default;
    };
    struct FlipHorizontal {
        bool operator==(const FlipHorizontal&) const = default;
    };
    struct FlipVertical {
        bool operator==(const FlipVertical&) const = default;
    };
    struct Look {
        PhotoLook look = PhotoLook::dokument;
        double intensity = 0.85;
        double ditherDotSize = 2.0;
        bool operator==(const Look&) const = default;
    };
    struct LUT {
        QUuid id;      // may name no LUT of the library; the runner then reports it missing
        QString name;  // display name when chosen, kept for messages and summaries
        bool operator==(const LUT&) const = default;
    };
    struct FilmGrain {
        FilmGrainPreset preset = FilmGrainPreset::fine;
        double strength = 0.2;
        bool operator==(const FilmGrain&) const = default;
    };
    struct Vignette {
        double amount = 0.3;
        bool operator==(const Vignette&) const = default;
    };
    struct Scale {
        ProfileScaleSpec spec;
        bool operator==(const Scale&) const = default;
    };

    using Value = std::variant<DustScratch, BakeDenoise, BakeDeblur, FaceRestore, Colorize, AutoWhiteBalance, AutoEnhance,
                               Crop, Rotate90, FlipHorizontal, FlipVertical, Look, LUT, FilmGrain, Vignette, Scale>;
    Value value;

    ProfileStepKind kind() const { return static_cast<ProfileStepKind>(value.index()); }
    // 0 restoration, 1 edits, 2 scaling: the order in which a profile runs its steps.
    int phase() const;

    template <typename T>
    const T* get() const { return std::get_if<T>(&value); }

    // The parameters of a step the user has just added.
    static ProfileStepPayload defaultPayload(ProfileStepKind kind, const ProfileStepDefaultSources& sources = {});

    // Reads the current form ({"<kind>": {...}}) and the older forms still found in
    // stored profiles. Once a key has chosen the kind, any error inside its object
    // fails the payload; a payload naming no known kind is dataCorrupted with
    // "Unknown ProfileStepPayload". `path` prefixes the keys errors name.
    static std::expected<ProfileStepPayload, JsonDecodeError> fromJson(const QJsonObject& object, const QString& path = {});
    // One key, the kind's raw value, holding the parameters.
    QJsonObject toJson() const;

    bool operator==(const ProfileStepPayload&) const = default;
};

}  // namespace quill
