#pragma once
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/FaceDetectionModel.h"
#include "Support/ScanTones.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// The people and animals of Debian's sample photographs (opencv-doc, python3-skimage,
// python3-matplotlib, mate-backgrounds, gnome-control-center-data) that a people-only
// cut-out is judged on, the poses a cut-out must keep and the scan-like variants, for
// the installed-model tests and bench_people_heldout alike. A picture's place in its
// list decides its half: even places the half the person detector's threshold was
// chosen on, odd places the half held back to judge it. Any thread; a missing
// photograph is skipped by its caller.
namespace quill::test {

inline constexpr const char* kPeoplePhotos[] = {
    "/usr/share/doc/opencv-doc/examples/data/messi5.jpg",
    "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
    "/usr/lib/python3/dist-packages/skimage/data/camera.png",
    "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg",
};

inline constexpr const char* kAnimalPhotos[] = {
    "/usr/lib/python3/dist-packages/skimage/data/chelsea.png",
    "/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg",
    "/usr/share/doc/opencv-doc/examples/data/baboon.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/squirrel_cls.jpg",
    "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
    "/usr/share/pixmaps/faces/cat.jpg",
    "/usr/share/pixmaps/faces/cat-eye.jpg",
    "/usr/share/pixmaps/faces/puppy.jpg",
    "/usr/share/pixmaps/faces/penguin.jpg",
    "/usr/share/pixmaps/faces/fish.jpg",
    "/usr/share/pixmaps/faces/hummingbird.jpg",
};

// The scene the "small in a scene" pose is pasted into.
inline constexpr char kPeopleLandscape[] = "/usr/share/doc/opencv-doc/examples/data/home.jpg";

inline std::optional<Bitmap> loadPicture(const char* path) {
    if (!QFileInfo::exists(QString::fromUtf8(path))) return std::nullopt;
    auto source = ImageSource::open(QString::fromUtf8(path));
    if (!source) return std::nullopt;
    auto b = source->decode();
    return b ? std::optional<Bitmap>(*b) : std::nullopt;
}

inline std::string pictureName(const char* path) { return QFileInfo(QString::fromUtf8(path)).fileName().toStdString(); }

// Rows counted from the top of the picture.
inline Bitmap cropFromTop(const Bitmap& b, int x, int top, int w, int h) {
    auto c = RenderContext().renderBitmap(Image::fromBitmap(b), {double(x), double(b.height() - top - h), double(w), double(h)});
    return c ? *c : Bitmap();
}

// Scan-like variants of a picture: as it is, grey, sepia, with grain, blurred,
// enlarged twice, and cut to 3:2 and to a square about its centre.
enum class Variant { colour, grey, sepia, grain, blur, enlarged, wide, square };

inline constexpr Variant kVariants[] = {Variant::colour, Variant::grey,     Variant::sepia, Variant::grain,
                                        Variant::blur,   Variant::enlarged, Variant::wide,  Variant::square};

inline const char* variantName(Variant v) {
    constexpr const char* names[] = {"colour", "grey", "sepia", "grain", "blur", "enlarged", "3:2", "square"};
    return names[int(v)];
}

inline Image variantOf(const Bitmap& picture, Variant v) {
    Bitmap b = picture;
    const double w = b.width(), h = b.height();
    const ScanTone tone = v == Variant::grey    ? ScanTone::grey
                          : v == Variant::sepia ? ScanTone::sepia
                          : v == Variant::grain ? ScanTone::grain
                                                : ScanTone::colour;
    toneAsAScan(b, tone, 11);
    const Image image = Image::fromBitmap(b);
    switch (v) {
    case Variant::blur:
        return filters::gaussianBlur(image.clampedToExtent(), std::max(w, h) / 300).cropped({0, 0, w, h});
    case Variant::enlarged:
        return lanczosScaled(image, 2);
    case Variant::wide: {
        const double ch = std::min(h, w * 2 / 3), cw = ch * 1.5;
        return image.cropped({(w - cw) / 2, (h - ch) / 2, cw, ch}).movedToOrigin();
    }
    case Variant::square: {
        const double side = std::min(w, h);
        return image.cropped({(w - side) / 2, (h - side) / 2, side, side}).movedToOrigin();
    }
    default:
        return image;
    }
}

// A thumbnail of the picture: its longer side kThumbnailSide pixels (Lanczos).
inline constexpr double kThumbnailSide = 128;

inline Image thumbnailOf(const Bitmap& picture) {
    return lanczosScaled(Image::fromBitmap(picture), kThumbnailSide / std::max(picture.width(), picture.height()))
        .movedToOrigin();
}

struct PosedPerson {
    std::string name;
    Image image;
    Rect keep;  // normalised, origin lower left: where the cut-out must be opaque
};

// The poses of one portrait around the largest face the face model finds on it: as
// it is, cut one face height under the chin (a head-and-shoulders print), the eyes
// covered, the mouth covered, and small in a scene (a third of the landscape's
// height, on its lower left). None when the model finds no face.
inline std::vector<PosedPerson> posesOf(const std::string& name, const Bitmap& picture, const Bitmap& landscape) {
    const auto faces = modelFaceBoxes(Image::fromBitmap(picture));
    if (!faces || faces->empty()) return {};
    const Rect f = *std::max_element(faces->begin(), faces->end(),
                                     [](const Rect& a, const Rect& b) { return a.width < b.width; });
    const double w = picture.width(), h = picture.height();
    // The face in pixels from the top left.
    const double fx = f.minX() * w, fw = f.width * w, ftop = (1 - f.maxY()) * h, fh = f.height * h;
    // Under the face, half a face height down: the chest (or the neck where the photo ends).
    const Rect chest{std::max(0.0, fx) / w, std::max(0.0, 1 - (ftop + 2.2 * fh) / h), fw / w, 0.6 * fh / h};
    std::vector<PosedPerson> poses;
    poses.push_back({name + " as it is", Image::fromBitmap(picture), chest});
    const double cut = std::min(h, ftop + 2.0 * fh);
    if (cut < h - 4) {
        const Bitmap c = cropFromTop(picture, 0, 0, int(w), int(cut));
        const Rect face{fx / w, 1 - (ftop + 0.8 * fh) / cut, fw / w, 0.6 * fh / cut};
        poses.push_back({name + " cut under the chin", Image::fromBitmap(c), face});
    }
    const auto covered = [&](double from, double to) {
        Bitmap b = picture;
        for (int y = int(ftop + from * fh); y < int(ftop + to * fh); ++y)
            for (int x = std::max(0, int(fx - 0.05 * fw)); x < std::min(int(w), int(fx + 1.05 * fw)); ++x) {
                std::uint8_t* p = b.mutableRow(y) + 4 * x;
                p[0] = 40, p[1] = 38, p[2] = 36;
            }
        return Image::fromBitmap(b);
    };
    poses.push_back({name + " eyes covered", covered(0.2, 0.55), chest});
    poses.push_back({name + " mouth covered", covered(0.55, 1.0), chest});
    const double k = landscape.height() / 3.0 / h;
    const Image small =
        lanczosScaled(Image::fromBitmap(picture), k).translated(0.2 * landscape.width(), 0.1 * landscape.height());
    const Image scene = small.composited(Image::fromBitmap(landscape)).cropped(Image::fromBitmap(landscape).extent());
    const double lw = landscape.width(), lh = landscape.height();
    const Rect smallChest{(0.2 * lw + chest.minX() * w * k) / lw, (0.1 * lh + chest.minY() * h * k) / lh,
                          chest.width * w * k / lw, chest.height * h * k / lh};
    poses.push_back({name + " small in a scene", scene, smallChest});
    return poses;
}

}  // namespace quill::test
