#pragma once
#include "Platform/Imaging/ColorKernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A chain of per-pixel colour operations that depend on nothing but the colour (no
// position, no neighbours), baked into a lattice so that a render pays one lookup
// per pixel instead of the whole chain.
//
// The chain is sampled at N³ points spaced evenly in the perceptual form of each
// channel (the square root of the straight linear value), u = 0, 1/(N−1), …, 1, and
// its results are kept in the perceptual form too, so that an error of the lattice
// weighs about as much near black as near white. A pixel whose three straight linear
// channels all lie in 0…1 takes the tetrahedral interpolation of the four lattice
// points around √(r, g, b), squared back. A lattice may reach a few cells of the same
// spacing beyond white (u up to (N − 1 + cellsBeyondWhite) / (N − 1)), for highlights an
// exposure pushed just past it; there, where 8-bit output would clip every error
// away although a later step (a vignette, a darker look) may bring the colour back
// below white, the checks below measure a value above white along the sRGB curve's
// slope at white instead of clipping it.
//
// Building checks every cell of the lattice twice: at kChecks points against the
// chain, two inside it and one on each of its lower faces, where a crease of the
// chain running close along a face shows (the colour mixer's band lobes, its chroma
// gate and its HSL sectors crease it so near grey; a difference above kTolerance of
// an 8-bit sRGB level marks the cell), and at
// its corners for a bend of the lattice along an axis or the diagonal (a second
// difference above kBendLimit levels marks it: a clip, a kink or a step of the chain
// between lattice points, which the inner points may miss). A bend only flags a cell
// for a closer look: it is checked again at eleven points spread through it and over
// its lower faces, and stays marked only when one of them strays by more than
// kSecondLookTolerance (most bends are too gentle to matter). A marked cell is refined
// when a pixel first falls in it: the chain is sampled at kFine³ points over the cell
// (125 runs of the chain), and those of its (kFine − 1)³ parts around an inner point
// where that finer lattice bends sharply are marked. Every other part is checked against the chain
// at kPartChecks points (two inside, one in each octant, one on a lower face, one on a
// lower edge, where pixels with a channel at 0 lie) when a pixel first falls in it (12
// runs of the chain; the parts a group of pixels first reaches in one cell in one run):
// a photo's pixels reach about a quarter of the parts of the cells they refine, so the
// rest are never checked. A part's verdict is the same whenever it is made. A pixel in
// a part that passes takes the tetrahedral interpolation of that finer lattice.
// Refined cells (about 1.5 KB each: three floats a point) are kept with the lattice;
// only the first kMaxRefinedCells marked cells are ever refined, those within 0…1 in
// lattice order first, then those beyond white (at most about 100 MB, when a photo
// reaches every one of them). So a pixel's value
// depends on its colour alone: not on which thread reaches its cell first, nor on the
// pixels or renders before it (the same render gives the same bytes every time).
// Every pixel the lattices do not serve — in a marked part, a
// marked cell left unrefined, a channel below 0 or above domainTop(), or not a number — gets
// what the chain itself gives it, so clipped tones, highlights pushed beyond the domain and
// out-of-gamut colours come out exactly as without the lattice (the chain runs once a call
// for each of their colours, four floats bit for bit, and each thread keeps the results of
// the last thousand or so colours it ran for the calls after: a photo's unserved pixels
// repeat few colours, within a row and row after row); the rest stays
// within one 8-bit level of the chain (tested on photographs, a portrait with each
// mixer band at either limit among them, a card of saturated colours and smooth
// gradients, and every colour of a grid over the whole cube).
// Building costs about six runs of the chain over N³ pixels plus eleven per flagged
// cell (N = 73, 65 over 0…1 and eight beyond white, with a typical edit: about 3.1
// million).
//
// Alpha passes through unchanged on the lattice path (the chains baked here leave it
// as it is). Colours are straight linear RGBA in and out, as a colour function of a
// run sees them (ColorKernel.h).
//
// On processors with AVX2 and FMA, apply() finds the cells, parts and weights of
// eight pixels at once (sixteen with AVX-512, lane by lane the same steps, so the
// same bits), on the lattice and on refined cells alike; the last few pixels of a
// call are padded to a whole group, so every pixel takes the same steps wherever it
// lies (other processors take a one-pixel path that agrees to float rounding).
// Pixels in marked parts, in marked cells left unrefined or outside 0…domainTop() are
// gathered and run through the chain.
//
// For 8-bit input (ColorKernel.h's ENTRY FOR 8-BIT INPUT), byteRows() turns the head's
// value of each code into per-channel tables of what apply() computes from it before
// finding the cell — the lattice coordinate √linear · (N − 1) and the test against
// 0…domainTop() — with the same float operations (the square root is correctly
// rounded), so the same bits. Sixteen opaque pixels then go from their bytes, one load,
// to their cells and weights, with no float row written and read back and no square
// root: each channel's coordinate is picked from its 256-entry table in registers
// (eight 32-entry slices), or, where the three tables are the same (no white balance
// in the head) and the processor has AVX-512 VBMI, all three channels' at once from the
// table's four byte planes. Pixels the lattices do not serve get the head's values and
// run through the chain as in apply(). AVX-512 only; elsewhere there is no such entry
// and the run goes the usual way.
//
// Building runs the chain over the lattice in parallel on the pixel pool; apply()
// is const and may run on any number of threads at once (a marked cell is refined by
// the first thread to reach it; one that reaches it meanwhile first refines the marked
// cells the rest of its pixels need that no thread has begun, then waits up to
// kBuildingWait for it and, should it still not be made, builds it too, to the same
// values, and one result is kept; a part of a refined cell is checked by the thread
// that first needs it, or by several at once, to the same verdict; the chain's results
// a thread keeps are its own, about 40 KB a thread). How threads share the marked
// cells, and what that guarantees, is set out in ColorChainCubeCellSharing.cpp.
// The lattice is built in ColorChainCube.cpp, a marked cell refined in
// ColorChainCubeRefinement.cpp, and pixels are served in ColorChainCubeLookup.cpp (its
// group lookups in ColorChainCubeGroups.h and ColorChainCubeGroups16.h).
namespace quill {

class ColorChainCube {
public:
    // Bakes `chain` (straight linear RGBA in place, position ignored; a pixel's values
    // must not depend on where it lies in a run, nor on the other pixels) at lattice³
    // points over 0…1; `lattice` is clamped to 2…129. With `cellsBeyondWhite` (0…64)
    // the lattice reaches that many more cells of the same spacing past white on each
    // axis, up to domainTop(), its points on white itself, so that a kink of the chain
    // at white lies on cell faces.
    ColorChainCube(ColorRowFunction chain, int lattice, int cellsBeyondWhite = 0);

    // Points per axis over 0…1.
    int lattice() const { return n_; }
    // The largest straight linear channel the lattices serve: ((N − 1 + cellsBeyondWhite) /
    // (N − 1))², 1 without cells beyond white.
    float domainTop() const { return top_; }

    // In place over `count` straight linear RGBA pixels.
    void apply(float* rgba, int count) const;
    // The row function for 8-bit pixels after a run's table head (see above): each of
    // the opaque pixels at the start as apply() makes it of the head's values, bit for
    // bit, alpha 1; their count returned (whole groups of sixteen unless it is all of
    // them). Empty on processors without AVX-512. Valid while the cube lives;
    // thread-safe as apply().
    ColorByteRows byteRows(const ColorByteHead& head) const;

    // The cells marked inexact when building, of (N − 1)³.
    std::int64_t inexactCells() const { return inexactCells_; }
    // The marked cells refined so far.
    std::int64_t refinedCells() const { return refinedCount_.load(); }

    // Points per axis of a refined cell, and how many marked cells (the first in
    // lattice order, those within 0…1 before those beyond white) may be refined.
    static constexpr int kFine = 5;
    // Points at which each part of a refined cell is checked against the chain.
    static constexpr int kPartChecks = 12;
    static constexpr std::int64_t kMaxRefinedCells = 65536;

    // Largest difference allowed at the checked points, in 8-bit sRGB levels.
    static constexpr float kTolerance = 0.4f;
    // Largest second difference of the lattice at a cell's corners, in 8-bit sRGB
    // levels, along an axis or the diagonal.
    static constexpr float kBendLimit = 2.f;
    // Largest difference allowed at the points of the second look, in 8-bit sRGB levels.
    static constexpr float kSecondLookTolerance = 0.2f;

    ~ColorChainCube();
    ColorChainCube(const ColorChainCube&) = delete;
    ColorChainCube& operator=(const ColorChainCube&) = delete;

    // A refined cell: its finer lattice and its marked parts.
    struct Refined;

private:
    static constexpr std::size_t kChecks = 5;  // points at which each cell is checked
    // The pixels of the call a lookup serves, from the one it has come to, whose marked
    // cells a thread may refine while it waits for one another thread is refining (once
    // a call: the pixels before `from` hold results).
    struct Ahead {
        const float* rgba;
        int count;
        int from = 0;
        bool taken = false;
    };
    // The refined form of marked cell (ix, iy, iz) with slot `slot`, built on first
    // use; null for a slot of kMaxRefinedCells or more.
    const Refined* refined(int ix, int iy, int iz, std::int32_t slot, Ahead* ahead = nullptr) const;
    // The same for the marked cell at `cell` in lattice order (red fastest).
    const Refined* refinedCell(int cell, Ahead* ahead = nullptr) const;
    // Builds the refined form of a marked cell (its finer lattice, the parts it bends
    // at known as marked) and keeps it unless another thread kept one first; the one kept.
    const Refined* make(int ix, int iy, int iz, std::int32_t slot) const;
    // Publishes `made` as slot `slot`'s refined cell unless another thread published one
    // first; the one published.
    const Refined* keep(std::int32_t slot, const Refined* made) const;
    // Of the parts `wanted` of a refined cell (a bit each), those its finer lattice
    // serves; a part whose verdict is not known yet is checked first (all of them in one
    // run of the chain).
    std::uint64_t servedParts(const Refined& fine, std::uint64_t wanted) const;
    // The parts of `which` that pass the checks against the chain.
    std::uint64_t checkParts(const Refined& fine, std::uint64_t which) const;
    // Publishes the verdicts of the parts `checked` of slot `slot`'s refined cell, whose
    // known parts are `known`: those of `passed` are served.
    void keepVerdicts(std::int32_t slot, std::atomic<std::uint64_t>& known, std::uint64_t checked,
                      std::uint64_t passed) const;
    // Refines the marked cells of `ahead`'s pixels that no thread has begun to refine.
    void refineAhead(const Ahead& ahead) const;
    static float linearAt(float u) { return u * u; }
    static std::uint64_t nextLatticeId();
    // byteRows()'s tables, and its rows.
    struct ByteCodes;
    int applyBytes(const ByteCodes& codes, const std::uint8_t* rgba8, int count, float* rgba) const;
    // The chain's results into the `pixels` of `rgba` (the list is used up): as the
    // chain gives them, each colour run once, or kept by this thread from before.
    void runChain(float* rgba, std::vector<int>& pixels) const;
    // The lattice's interpolation for pixels inside the domain, no cell check.
    void lookup(float* rgba, int count) const;

    // Whether the cell with lower corner (ix, iy, iz) reaches beyond white.
    bool beyondWhite(int ix, int iy, int iz) const { return std::max({ix, iy, iz}) >= n_ - 1; }

    ColorRowFunction chain_;
    std::uint64_t id_;  // this lattice among all made in the process, from 1: the key of the results threads keep
    int n_;       // points per axis over 0…1
    int points_;  // points per axis, those beyond white included
    float top_;   // domainTop()
    std::vector<float> entries_;          // perceptual RGB, red fastest, then green, then blue; a pad at the end
    std::vector<unsigned char> inexact_;  // per cell, the same order; a pad of three
    std::int64_t inexactCells_ = 0;
    std::vector<std::int32_t> slot_;  // per cell: its index in refined_, −1 for an exact cell
    std::unique_ptr<std::atomic<const Refined*>[]> refined_;
    // Per slot: the refined cell's parts not known to be served, a bit each (part (z·P +
    // y)·P + x, P = kFine − 1): all ones until the cell is made, a part's bit cleared once
    // it is checked and passes. A pixel whose bit is set takes the one-at-a-time way,
    // which makes the cell or checks the part where that is still to be done.
    std::unique_ptr<std::atomic<std::uint64_t>[]> partMarks_;
    // Per slot: 1 once a thread has begun to refine the cell.
    std::unique_ptr<std::atomic<int>[]> building_;
    // How long a thread waits for a cell another has begun to refine before refining it too.
    static constexpr std::chrono::microseconds kBuildingWait{50};
    mutable std::atomic<std::int64_t> refinedCount_{0};
};

}  // namespace quill
