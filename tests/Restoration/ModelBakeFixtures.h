#pragma once
// Shared by the denoise and deblur tests: a resources folder with chosen test
// models under their resource names, and small pictures.
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace quill::test {

// Own settings, Application Support and resources folder for one test.
class ModelResources {
public:
    ModelResources() { setApplicationResourcesDirectory(resources_.path()); }
    ~ModelResources() { setApplicationResourcesDirectory({}); }
    ModelResources(const ModelResources&) = delete;
    ModelResources& operator=(const ModelResources&) = delete;

    // Copies the generated test model `model` in as "<resourceName>.onnx".
    void install(const QString& resourceName, const char* model) {
        const QString path = resources_.file(resourceName + QStringLiteral(".onnx"));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model), path));
    }
    void remove(const QString& resourceName) { QFile::remove(resources_.file(resourceName + QStringLiteral(".onnx"))); }
    UserDefaults& defaults() { return environment_.defaults(); }

private:
    IsolatedEnvironment environment_;
    TempDir resources_;
};

// Red grows to the right, green upwards, blue fixed: every pixel tells where it is.
inline Bitmap gradientBitmap(int w, int h, std::uint8_t blue = 90) {
    Bitmap b = *Bitmap::allocate(w, h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.mutableRow(row) + 4 * x;
            p[0] = std::uint8_t(40 + x * 150 / std::max(1, w - 1));
            p[1] = std::uint8_t(40 + (h - 1 - row) * 150 / std::max(1, h - 1));
            p[2] = blue, p[3] = 255;
        }
    return b;
}

inline Bitmap flatBitmap(int w, int h, std::uint8_t grey) {
    Bitmap b = *Bitmap::allocate(w, h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.mutableRow(row) + 4 * x;
            p[0] = p[1] = p[2] = grey, p[3] = 255;
        }
    return b;
}

inline Bitmap render(const Image& image) {
    auto b = RenderContext().renderBitmap(image, image.extent());
    EXPECT_TRUE(b.has_value());
    return b ? *b : Bitmap{};
}

// Largest channel difference of two equally sized bitmaps over the pixels `where`
// (x from the left, row from the top) selects.
inline int maxDifference(const Bitmap& a, const Bitmap& b, const std::function<bool(int x, int row)>& where,
                         const std::function<int(int)>& expect = [](int v) { return v; }) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    int worst = 0;
    for (int row = 0; row < std::min(a.height(), b.height()); ++row)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if (!where(x, row)) continue;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(a.row(row)[4 * x + c]) - expect(b.row(row)[4 * x + c])));
        }
    return worst;
}

inline const auto everywhere = [](int, int) { return true; };
inline const auto inverted = [](int v) { return 255 - v; };

}  // namespace quill::test
