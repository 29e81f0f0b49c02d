/*
 * Maps each grain preset to a fixed localisation key, independent of its raw value.
 */
#include "Model/FilmGrainPreset.h"

#include "Platform/L10n.h"

namespace quill {

QString title(FilmGrainPreset preset) {
    switch (preset) {
    case FilmGrainPreset::off:
        return L10n::text("adjust.filmGrainOff");
    case FilmGrainPreset::fine:
        return L10n::text("adjust.filmGrainFine");
    case FilmGrainPreset::medium:
        return L10n::text("adjust.filmGrainMedium");
    case FilmGrainPreset::coarse:
        return L10n::text("adjust.filmGrainCoarse");
    }
    // An empty name comes only from a value outside the enumeration.
    return {};
}

}  // namespace quill
