// The person detector's numbers for a people-only cut-out (PersonDetection.h: the
// threshold, the largest enlargement, the largest tile person, the glimpse that sends
// it to the tiles), chosen on one half of
// Debian's sample photographs and judged on the other (tests/Support/PeoplePictures.h:
// a picture's place in its list gives its half). The people in the poses a cut-out
// must keep and the animals, each in the scan-like variants and as a thumbnail, are
// each segmented and searched once (both of the detector's passes, every row down to
// the graph's floor, tiles of any size); the cut-out's decision at any threshold and
// tile limit follows exactly (SubjectSegmentationService.h: the whole pass's people at
// t or more, else the tiles' when the whole pass glimpses someone; a person counts
// where the mask keeps something on the box). Arguments: the half (0 tune, 1 judge) and the enlargement (1: the
// application's, 0: none). Counters: people and animals cut out under the
// application's numbers (people_cut of people, animals_cut of animals); the lowest
// threshold cutting out no animal of the half (no_animal_threshold); the largest tile
// person that cuts out a person at the application's threshold, and the smallest that
// cuts out an animal (largest_person_tile, smallest_animal_tile; shares of the photo);
// the whole pass's strongest row on the weakest-glimpsed person only the tiles cut out
// (lowest_tile_glimpse: the highest glimpse threshold losing none) and the pictures
// whose tiles that threshold leaves unsearched (tiles_unsearched).
// Prints each picture's decisive score (the highest t at which it is cut out, 0:
// never, or below 0.2) and its rows scoring 0.4 or more.
#include "BenchSupport.h"

#include "Restoration/ModelLocations.h"
#include "Restoration/PersonDetection.h"
#include "Restoration/PersonMaskCore.h"
#include "Restoration/SubjectSegmentationService.h"
#include "Support/PeoplePictures.h"

#include <algorithm>
#include <cstdio>

using namespace quill;

namespace {

struct Row {
    float score;
    bool covers;  // the mask keeps something at 0.5 or more on the grown box
    double area, fill, share;  // the box's share of the picture; of the box the mask covers; of the mask in the box
};

struct Judged {
    std::string name;
    bool person;
    std::vector<Row> whole, tiles;
};

// The whole pass's strongest row (0: none at the graph's floor).
float glimpse(const Judged& j) {
    float g = 0;
    for (const Row& r : j.whole) g = std::max(g, r.score);
    return g;
}

// Whether it is cut out at threshold t, taking tile people of at most `tileArea` of the
// photo, the tiles searched when the whole pass glimpses someone at `lookCloser`.
bool cutAt(const Judged& j, float t, double tileArea = kPersonTileMaximumArea, float lookCloser = kPersonLookCloserScore) {
    bool any = false, covered = false;
    for (const Row& r : j.whole)
        if (r.score >= t) any = true, covered = covered || r.covers;
    if (any) return covered;
    if (glimpse(j) < lookCloser) return false;
    for (const Row& r : j.tiles)
        if (r.score >= t && r.area <= tileArea && r.covers) return true;
    return false;
}

// The highest threshold (to a hundredth) at which it is cut out, 0 when none is.
float decisive(const Judged& j, double tileArea = kPersonTileMaximumArea) {
    for (int k = 99; k >= 20; --k)
        if (cutAt(j, float(k) / 100, tileArea)) return float(k) / 100;
    return 0;
}

// Whether the tiles, searched whatever the whole pass glimpses, cut it out at the
// application's threshold where the whole pass does not.
bool cutByTilesAlone(const Judged& j) {
    return cutAt(j, kPersonMinimumScore, kPersonTileMaximumArea, 0) &&
           std::none_of(j.whole.begin(), j.whole.end(), [](const Row& r) { return r.score >= kPersonMinimumScore; });
}

// The largest tile person that cuts it out at threshold t (0: none does).
double largestTileCut(const Judged& j, float t) {
    for (const Row& r : j.whole)
        if (r.score >= t) return 0;
    double largest = 0;
    for (const Row& r : j.tiles)
        if (r.score >= t && r.covers) largest = std::max(largest, r.area);
    return largest;
}

std::optional<Judged> judge(const std::string& name, bool person, const Image& image, double enlargement) {
    const Image moved = image.movedToOrigin();
    const auto mask = SubjectSegmentationService::runOnSegmentationQueue([&] {
        return SubjectSegmentationService::peopleOnlyModelMaskOnQueue(SegmentationModelKind::subject, moved);
    });
    Judged j{name, person, {}, {}};
    if (!mask) return mask.error() == SegmentationError::noForeground ? std::optional(j) : std::nullopt;
    // Every row down to the graph's floor, tiles of any size: the threshold and the
    // tiles' limit are applied afterwards.
    const auto passes = detectPeopleInBothPasses(mask->reduced, moved, {0.2f, enlargement, 1.0});
    if (!passes || !*passes) return std::nullopt;
    const auto rows = [&](const std::vector<DetectedPerson>& people) {
        std::vector<Row> out;
        for (const DetectedPerson& p : people) {
            GrayImage m = mask->mask;
            const std::size_t all = std::size_t(std::count_if(m.pixels.begin(), m.pixels.end(), [](std::uint8_t v) { return v >= kPersonMaskLevel; }));
            const std::size_t kept = keepMaskInPeople(m.pixels.data(), m.width, m.height, {p.box});
            const Rect b = p.box.intersected({0, 0, 1, 1});
            const double area = b.isEmpty() ? 0 : b.width * b.height;
            out.push_back({p.score, kept > 0, area, area > 0 ? double(kept) / (area * double(m.pixels.size())) : 0,
                           all ? double(kept) / double(all) : 0});
        }
        return out;
    };
    j.whole = rows((*passes)->whole);
    j.tiles = rows((*passes)->tiles);
    return j;
}

// Each picture of a half, its people and animals in every variant and as a thumbnail,
// judged with the detector enlarging at most `enlargement` times.
std::vector<Judged> judged(int half, double enlargement) {
    std::vector<Judged> all;
    {
        setApplicationResourcesDirectory(QStringLiteral(QUILL_INSTALLED_MODELS));
        const auto landscape = test::loadPicture(test::kPeopleLandscape);
        const auto add = [&](const std::string& name, bool person, const Bitmap& b) {
            for (const test::Variant v : test::kVariants)
                if (auto j = judge(name + ", " + test::variantName(v), person, test::variantOf(b, v), enlargement))
                    all.push_back(*j);
            if (auto j = judge(name + ", thumbnail", person, test::thumbnailOf(b), enlargement)) all.push_back(*j);
        };
        int place = 0;
        for (const char* path : test::kPeoplePhotos) {
            if (place++ % 2 != half) continue;
            const auto picture = test::loadPicture(path);
            if (!picture || !landscape) continue;
            for (const test::PosedPerson& p : test::posesOf(test::pictureName(path), *picture, *landscape))
                if (const auto b = RenderContext().renderBitmap(p.image, p.image.extent().integral())) add(p.name, true, *b);
        }
        place = 0;
        for (const char* path : test::kAnimalPhotos) {
            if (place++ % 2 != half) continue;
            if (const auto picture = test::loadPicture(path)) add(test::pictureName(path), false, *picture);
        }
    }
    return all;
}

void BM_PersonThreshold_HeldOut(benchmark::State& state) {
    const int half = int(state.range(0));
    const double enlargement = state.range(1) ? kPersonMaximumEnlargement : 1e9;
    std::vector<Judged> judgedSet;
    for (auto _ : state) judgedSet = judged(half, enlargement);
    const std::vector<Judged>* set = &judgedSet;
    int people = 0, animals = 0, peopleCut = 0, animalsCut = 0;
    float highestAnimal = 0, lowestTileGlimpse = 1;
    int unsearched = 0;  // pictures of nobody to the whole pass whose tiles are not searched
    double largestPersonTile = 0, smallestAnimalTile = 1;
    for (const Judged& j : *set) {
        if (j.person) largestPersonTile = std::max(largestPersonTile, largestTileCut(j, kPersonMinimumScore));
        else if (const double a = largestTileCut(j, kPersonMinimumScore); a > 0) smallestAnimalTile = std::min(smallestAnimalTile, a);
        if (j.person && cutByTilesAlone(j)) lowestTileGlimpse = std::min(lowestTileGlimpse, glimpse(j));
        unsearched += glimpse(j) < kPersonLookCloserScore;
        const float d = decisive(j);
        std::printf("%s %-50s %s decisive %.2f\n", half ? "judge" : "tune ", j.name.c_str(), j.person ? "person" : "animal", d);
        for (const auto* rows : {&j.whole, &j.tiles})
            for (const Row& r : *rows)
                if (r.score >= 0.4f)
                    std::printf("      %s %.2f covers %d area %.2f fill %.2f share %.2f\n", rows == &j.whole ? "whole" : "tile ",
                                r.score, int(r.covers), r.area, r.fill, r.share);
        const bool cut = cutAt(j, kPersonMinimumScore);
        if (j.person) ++people, peopleCut += cut;
        else ++animals, animalsCut += cut, highestAnimal = std::max(highestAnimal, d);
    }
    state.counters["people"] = people;
    state.counters["people_cut"] = peopleCut;
    state.counters["animals"] = animals;
    state.counters["animals_cut"] = animalsCut;
    state.counters["no_animal_threshold"] = highestAnimal + 0.01;
    state.counters["lowest_tile_glimpse"] = lowestTileGlimpse;
    state.counters["tiles_unsearched"] = unsearched;
    state.counters["largest_person_tile"] = largestPersonTile;
    state.counters["smallest_animal_tile"] = smallestAnimalTile;
}

}  // namespace

BENCHMARK(BM_PersonThreshold_HeldOut)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
