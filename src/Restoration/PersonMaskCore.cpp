#include "Restoration/PersonMaskCore.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

// Each pixel's region (−1 below the level) and each region's pixel count.
struct Regions {
    std::vector<int> label;
    std::vector<std::size_t> area;
};

Regions confidentRegions(const std::uint8_t* mask, int width, int height) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    Regions r{std::vector<int>(n, -1), {}};
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < n; ++start) {
        if (r.label[start] >= 0 || mask[start] < kPersonCoreLevel) continue;
        const int id = int(r.area.size());
        r.area.push_back(0);
        r.label[start] = id;
        stack.assign(1, start);
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            ++r.area[std::size_t(id)];
            const std::size_t x = i % std::size_t(width);
            const auto visit = [&](std::size_t j) {
                if (r.label[j] < 0 && mask[j] >= kPersonCoreLevel) r.label[j] = id, stack.push_back(j);
            };
            if (x > 0) visit(i - 1);
            if (x + 1 < std::size_t(width)) visit(i + 1);
            if (i >= std::size_t(width)) visit(i - std::size_t(width));
            if (i + std::size_t(width) < n) visit(i + std::size_t(width));
        }
    }
    return r;
}

double coreArea(int width, int height, double photoPixels) {
    const double n = double(width) * double(height);
    return std::max(kPersonCoreMinimumShare * n, kPersonCoreMinimumPixels * n / std::max(photoPixels, 1.0));
}

// A face in mask pixels: columns [x0, x1), rows [top, bottom) from the top.
struct FaceBox {
    double x0 = 0, x1 = 0, top = 0, bottom = 0;
    double width() const { return x1 - x0; }
    double height() const { return bottom - top; }
};

FaceBox faceInMask(const Rect& face, int width, int height) {
    return {face.minX() * width, face.maxX() * width, (1 - face.maxY()) * height, (1 - face.minY()) * height};
}

// Counts the pixels of [x0, x1) × [y0, y1) (clipped to the mask) that `keep` accepts.
template <typename Keep>
std::pair<std::size_t, std::size_t> countIn(double x0, double x1, double y0, double y1, int width, int height, Keep keep) {
    const int a = std::clamp(int(std::floor(x0)), 0, width), b = std::clamp(int(std::ceil(x1)), 0, width);
    const int c = std::clamp(int(std::floor(y0)), 0, height), d = std::clamp(int(std::ceil(y1)), 0, height);
    std::size_t kept = 0, total = 0;
    for (int y = c; y < d; ++y)
        for (int x = a; x < b; ++x, ++total) kept += keep(std::size_t(y) * std::size_t(width) + std::size_t(x));
    return {kept, total};
}

// How the core region `id` (the body under the face) sits under face `f`.
FaceBodyMeasure measure(const std::uint8_t* mask, const Regions& r, int id, int width, int height, const FaceBox& f) {
    FaceBodyMeasure m;
    const auto [onMask, total] = countIn(f.x0, f.x1, f.top, f.bottom, width, height,
                                         [&](std::size_t i) { return mask[i] >= kPersonHeadLevel; });
    m.faceOnMask = total ? double(onMask) / double(total) : 0;

    int lowest = -1;
    for (int y = height - 1; y >= 0 && lowest < 0; --y)
        for (int x = 0; x < width && lowest < 0; ++x)
            if (r.label[std::size_t(y) * std::size_t(width) + std::size_t(x)] == id) lowest = y;
    m.drop = (double(lowest) + 1 - f.bottom) / f.height();

    // The shoulders: the widest run of the body that reaches under the face (within
    // half a face width of it), on the half face height of rows from where the body
    // first shows under the face (the model is often unsure of the neck).
    const double reach0 = f.x0 - 0.5 * f.width(), reach1 = f.x1 + 0.5 * f.width();
    const auto runsOn = [&](int row) {
        int widest = 0;
        const auto in = [&](int x) { return r.label[std::size_t(row) * std::size_t(width) + std::size_t(x)] == id; };
        for (int x = 0; x < width;) {
            if (!in(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && in(x)) ++x;
            if (x > reach0 && start < reach1) widest = std::max(widest, x - start);
        }
        return widest;
    };
    int widest = 0;
    int firstRow = std::max(0, int(std::floor(f.bottom)));
    const int lastFirst = std::min(height - 1, int(std::floor(f.bottom + f.height())));
    while (firstRow <= lastFirst && runsOn(firstRow) == 0) ++firstRow;
    if (firstRow <= lastFirst) {
        const int lastRow = std::min(height - 1, firstRow + int(std::ceil(0.5 * f.height())));
        for (int row = firstRow; row <= lastRow; ++row) widest = std::max(widest, runsOn(row));
    }
    m.across = double(widest) / f.width();
    return m;
}

}  // namespace

std::size_t largestConfidentRegion(const std::uint8_t* mask, int width, int height) {
    if (!mask || width < 1 || height < 1) return 0;
    const Regions r = confidentRegions(mask, width, height);
    return r.area.empty() ? 0 : *std::max_element(r.area.begin(), r.area.end());
}

bool hasConfidentPersonCore(const std::uint8_t* mask, int width, int height, double photoPixels) {
    if (!mask || width < 1 || height < 1) return false;
    return double(largestConfidentRegion(mask, width, height)) >= coreArea(width, height, photoPixels);
}

std::vector<FaceBodyMeasure> faceBodyMeasures(const std::uint8_t* mask, int width, int height, double photoPixels,
                                              const std::vector<Rect>& faces) {
    std::vector<FaceBodyMeasure> measures(faces.size());
    if (!mask || width < 1 || height < 1 || faces.empty()) return measures;
    const Regions r = confidentRegions(mask, width, height);
    const double needed = coreArea(width, height, photoPixels);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const FaceBox f = faceInMask(faces[i], width, height);
        if (!(f.width() > 0) || !(f.height() > 0)) continue;
        // The body: the core region with the most pixels where a neck and shoulders
        // would be (one face height under the face, half a face width wider each side).
        int body = -1;
        std::size_t most = 0;
        for (int id = 0; id < int(r.area.size()); ++id) {
            if (double(r.area[std::size_t(id)]) < needed) continue;
            const auto [kept, total] = countIn(f.x0 - 0.5 * f.width(), f.x1 + 0.5 * f.width(), f.bottom,
                                               f.bottom + f.height(), width, height,
                                               [&](std::size_t p) { return r.label[p] == id; });
            if (kept > most) most = kept, body = id;
        }
        if (body >= 0) measures[i] = measure(mask, r, body, width, height, f);
    }
    return measures;
}

bool FaceBodyMeasure::isHeadOnBody() const {
    return drop >= kBodyMinimumDrop && drop <= kBodyMaximumDrop &&
           across >= kShouldersMinimumWidth && across <= kShouldersMaximumWidth;
}

bool hasPersonUnderAFace(const std::uint8_t* mask, int width, int height, double photoPixels,
                         const std::vector<Rect>& faces) {
    const auto measures = faceBodyMeasures(mask, width, height, photoPixels, faces);
    return std::any_of(measures.begin(), measures.end(), [](const FaceBodyMeasure& m) { return m.isHeadOnBody(); });
}

}  // namespace quill
