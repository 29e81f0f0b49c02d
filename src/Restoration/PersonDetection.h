#pragma once
#include "Platform/Imaging/Image.h"
#include "Platform/ML/MLTensor.h"

#include <QString>

#include <expected>
#include <optional>
#include <vector>

// Where the people of a photo are: a person-detection model run through the ML
// layer, resource name "PersonDetection" (the application's resources, then the
// downloaded-models folder). Its contract is in docs/models.md:
//
//   input   the first input name in ascending order: the photo fitted whole, aspect
//           kept, into the input's fixed size (else the manifest's size, else
//           416 × 416), centred over black, but enlarged at most
//           kPersonMaximumEnlargement times (a smaller photo stays smaller, centred);
//           RGB 0…1 unless the manifest says otherwise.
//   output  the first output name in ascending order: float32 (N, 5) or (1, N, 5),
//           rows x0, y0, x1, y1 normalised to the picture (origin at the top left)
//           and a score 0…1. Rows scoring kPersonMinimumScore or more are people;
//           boxes are clipped to the unit square, rows with non-finite values or no
//           area ignored, and each box is mapped from the letterboxed input back to
//           the photo (a box lying wholly on the padding is dropped).
//
// One run over the whole photo: a person is a large thing to a detector (a face in
// a crowd is not, and is the face detector's). Only when it finds no one there but
// glimpses someone (a row scoring kPersonLookCloserScore or more), one run over each
// of four corner tiles (personSearchTiles), where a person small in the scene or cut
// off at an edge shows larger; a photo the whole pass sees no hint of a person in is
// not searched again (every person only the tiles found, the whole pass had glimpsed
// at 0.33 or more; in 90 of the 99 animal pictures it glimpses nothing at 0.3, nor in
// a building, a baboon's face or a cup of coffee). Their boxes are mapped back to the
// photo (the tiles are cut from one copy of the photo, or of its detail copy,
// reduced so that a tile fills the input), and a tile's person covering more than
// kPersonTileMaximumArea of the photo is dropped: one that large was in plain view
// of the whole pass, which did not take it (a close-up of a leaf scores 0.58 to
// 0.61 in one tile, over 0.23 to 0.28 of the photo; the people the tiles found in
// scenes and poses covered 0.19 at most, but a person's 128-pixel thumbnail, seen
// small by the whole pass, up to 0.35: lost). The installed model tells a person
// from the animals it knows (dogs, cats, cows, horses, birds…) whatever the pose,
// the side shown or what covers the face; its adapter gives no person where an
// animal class scores as much. A small picture enlarged many times is a blur to it
// that it takes for a person more readily: a standing penguin 96 pixels high scores
// 0.62 to 0.74 enlarged 4.3 times in grey or sepia, 0.27 to 0.34 at twice. The four
// numbers were chosen on one half of Debian's sample photographs and judged on the
// other (bench_people_heldout; docs/models.md gives the figures).
//
// Outcomes: no model installed: nothing (std::nullopt), and callers keep their
// rules without it. A model that fails to load or run, or an output outside the
// contract: the message. The loaded model is kept for the process (one small file)
// and released with releaseCachedPersonDetector() (memory pressure does); the
// runtime's optimisation of its graph is kept on disk for the next process
// (MLCompiledModel::keepsOptimizedGraph).
// Threads: any thread; runs of one loaded model may overlap.
namespace quill {

inline constexpr char kPersonDetectionModelName[] = "PersonDetection";
inline constexpr int kPersonDetectionDefaultSide = 416;
inline constexpr float kPersonMinimumScore = 0.55f;
inline constexpr float kPersonLookCloserScore = 0.3f;
inline constexpr double kPersonTileShare = 0.6;
inline constexpr double kPersonMaximumEnlargement = 2.0;
inline constexpr double kPersonTileMaximumArea = 0.2;

struct DetectedPerson {
    Rect box;     // normalised to the photo, origin at the lower left
    float score;  // kPersonMinimumScore...1
};

bool isPersonDetectionModelInstalled();

// Loads the model into the process's cache now, so that a detectPeople called later
// finds it loaded; false without a model or when it cannot be loaded (detectPeople
// then says why).
bool preloadPersonDetector();

// `detail`, when given, is the same photo at a larger size: the tiles are cut from it.
std::optional<std::expected<std::vector<DetectedPerson>, QString>> detectPeople(const Image& image,
                                                                                 const std::optional<Image>& detail = {});

// The numbers of the rules above, the application's by default; other values are for
// measuring them (bench_people_heldout).
struct PersonRule {
    float minimumScore = kPersonMinimumScore;  // down to the graph's own floor, 0.2
    double maximumEnlargement = kPersonMaximumEnlargement;
    double tileMaximumArea = kPersonTileMaximumArea;
    float lookCloserScore = kPersonLookCloserScore;  // the whole pass's glimpse that sends it to the tiles
};

// Both passes whatever the first finds, under `rule`: what detectPeople keeps at any
// threshold t is the whole pass's rows at t or more, else, when a row of the whole
// pass scores rule.lookCloserScore or more, the tiles' (non-maximum suppression drops
// a row only for a stronger one). Nullopt without a model, as detectPeople.
struct PersonPasses {
    std::vector<DetectedPerson> whole, tiles;
};
std::optional<std::expected<PersonPasses, QString>> detectPeopleInBothPasses(const Image& image,
                                                                              const std::optional<Image>& detail,
                                                                              const PersonRule& rule);

// One run over the whole of `image`, no corner tiles (the people large in it: what
// face detection asks). Outcomes as detectPeople's.
std::optional<std::expected<std::vector<DetectedPerson>, QString>> detectPeopleInOneRun(const Image& image);

// The four tiles of the second pass over a photo of width × height (origin lower
// left): kPersonTileShare of each side, one at each corner.
std::vector<Rect> personSearchTiles(double width, double height);

// The output contract above, on a tensor: the people in the letterboxed input's
// unit square (origin lower left).
std::expected<std::vector<DetectedPerson>, QString> peopleFromModelOutput(const MLTensor& output,
                                                                          float minimumScore = kPersonMinimumScore);

void releaseCachedPersonDetector();

}  // namespace quill
