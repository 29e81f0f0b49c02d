#pragma once
#include "Platform/Imaging/ColorSpace.h"

#include <xmmintrin.h>

#include <cmath>

// The sRGB transfer curve by table, for pixel loops that convert every pixel: colour
// runs with operations written for sRGB-encoded values, film grain, the wavelet
// denoise. The exact curve (ColorSpace.h) costs a double-precision power per channel;
// this one interpolates 4097-entry tables and stays within 2e-7 of it on 0...1, which
// is far below what an 8-bit or half-float result can show. Values outside 0...1 and
// NaN take the exact curve.
//
// encodeLanes and decodeLanes give the same values for a whole vector of lanes in place (a
// GCC vector of floats whose lane count is a multiple of 4, with the integer vector of
// the same shape), without a call and two branches per value: pixel loops that work on
// eight pixels at once convert them in a few vector instructions. A vector with a lane
// outside 0...1 or NaN is converted lane by lane.
namespace quill {

class SRGBCurve {
public:
    static const SRGBCurve& shared();

    float encode(float linear) const {
        if (!(linear >= 0.f && linear <= 1.f)) return linearToSRGB(linear);
        // The straight segment near black is exact; the tables hold the power segment
        // only, so that no table interval straddles the joint.
        if (linear <= 0.0031308f) return linear * 12.92f;
        // Indexed by the square root: the curve is steep near black in the linear
        // domain but gentle in this one, so one table spacing suits the whole range.
        return lookup(encodeTable_, std::sqrt(linear));
    }
    float decode(float encoded) const {
        if (!(encoded >= 0.f && encoded <= 1.f)) return srgbToLinear(encoded);
        if (encoded <= 0.04045f) return encoded * (1.f / 12.92f);
        return lookup(decodeTable_, encoded);
    }

    // In place; vectors pass by reference, so their calling convention never depends
    // on the processor features a file is built for.
    template <typename V, typename VI>
    void encodeLanes(V& values) const {
        if (!allInside<V, VI>(values)) return byLane(values, &SRGBCurve::encode);
        V root = values;
        squareRoot(root);
        V looked;
        lookupLanes<V, VI>(encodeTable_, root, looked);
        values = values <= 0.0031308f ? values * 12.92f : looked;
    }
    template <typename V, typename VI>
    void decodeLanes(V& values) const {
        if (!allInside<V, VI>(values)) return byLane(values, &SRGBCurve::decode);
        V looked;
        lookupLanes<V, VI>(decodeTable_, values, looked);
        values = values <= 0.04045f ? values * (1.f / 12.92f) : looked;
    }

    static constexpr int kSteps = 4096;

    // The tables, for loops that gather from them with instructions of their own: entry
    // i (0 … kSteps + 1, the last repeating the one before) is the power segment at
    // t = i / kSteps, where t is the square root of the linear value (encode) or the
    // encoded value (decode). A value inside 0...1 above the straight segment is
    // table[⌊t·kSteps⌋] + (table[⌊t·kSteps⌋ + 1] − table[⌊t·kSteps⌋])·(t·kSteps − ⌊t·kSteps⌋),
    // each step rounded to single precision.
    const float* encodeTable() const { return encodeTable_; }
    const float* decodeTable() const { return decodeTable_; }

private:
    template <typename V>
    static constexpr int lanesOf() {
        static_assert(sizeof(V) % (4 * sizeof(float)) == 0, "lanes come in fours");
        return int(sizeof(V) / sizeof(float));
    }
    // True when every lane lies in 0...1 (false for NaN).
    template <typename V, typename VI>
    static bool allInside(const V& v) {
        const VI inside = (v >= 0.f) & (v <= 1.f);
        int all = -1;
        for (int k = 0; k < lanesOf<V>(); ++k) all &= inside[k];
        return all != 0;
    }
    template <typename V>
    void byLane(V& v, float (SRGBCurve::*one)(float) const) const {
        for (int k = 0; k < lanesOf<V>(); ++k) v[k] = (this->*one)(v[k]);
    }
    // Correctly rounded, as std::sqrt, four lanes per instruction.
    template <typename V>
    static void squareRoot(V& v) {
        float* lanes = reinterpret_cast<float*>(&v);
        for (int k = 0; k < lanesOf<V>(); k += 4) _mm_storeu_ps(lanes + k, _mm_sqrt_ps(_mm_loadu_ps(lanes + k)));
    }
    // lookup() lane by lane, t in 0...1.
    template <typename V, typename VI>
    static void lookupLanes(const float* table, const V& t, V& out) {
        const V scaled = t * float(kSteps);
        const VI i = __builtin_convertvector(scaled, VI);
        const V f = scaled - __builtin_convertvector(i, V);
        V lo, hi;
        for (int k = 0; k < lanesOf<V>(); ++k) lo[k] = table[i[k]], hi[k] = table[i[k] + 1];
        out = lo + (hi - lo) * f;
    }

    SRGBCurve();
    static float lookup(const float* table, float t) {
        const float scaled = t * float(kSteps);
        const int i = int(scaled);
        const float f = scaled - float(i);
        return table[i] + (table[i + 1] - table[i]) * f;
    }

    // One entry beyond the end so that t = 1 interpolates without a branch.
    float encodeTable_[kSteps + 2];
    float decodeTable_[kSteps + 2];
};

}  // namespace quill
