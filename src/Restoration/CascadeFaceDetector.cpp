/*
 * Finds a face cascade file on disk and wraps it as a detection stage for HybridFaceDetector. The
 * file is searched for and loaded once, when the stage is made; the stage then takes a bitmap and
 * returns face rectangles in its pixels, y up. OpenCV exceptions stay inside: a failed load gives
 * no stage, a failed detection no faces.
 */
#include "Restoration/CascadeFaceDetector.h"

#include <QDir>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <memory>

namespace quill {

QStringList faceCascadeFolders() {
    QStringList folders;
    // The environment's folder goes first and so outranks the system ones.
    const QString custom = qEnvironmentVariable("QUILL_FACE_CASCADES");
    if (!custom.isEmpty()) folders << custom;
    folders << QStringLiteral("/usr/share/opencv4/haarcascades") << QStringLiteral("/usr/local/share/opencv4/haarcascades")
            << QStringLiteral("/usr/share/opencv/haarcascades");
    return folders;
}

std::optional<QString> faceCascadePath() {
    static const char* const names[] = {"haarcascade_frontalface_alt2.xml", "haarcascade_frontalface_default.xml"};
    // Folders are the outer loop: either file in an earlier folder wins over both in a later one.
    for (const QString& folder : faceCascadeFolders()) {
        for (const char* name : names) {
            const QString path = QDir(folder).filePath(QString::fromLatin1(name));
            if (QFileInfo(path).isFile()) return path;
        }
    }
    return std::nullopt;
}

std::optional<HybridFaceDetector::FallbackStage> makeCascadeFaceStage() {
    const auto path = faceCascadePath();
    if (!path) return std::nullopt;
    // Shared ownership keeps the classifier alive as long as the stage, and copies of the stage
    // use the same one.
    auto cascade = std::make_shared<cv::CascadeClassifier>();
    try {
        if (!cascade->load(path->toStdString()) || cascade->empty()) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return [cascade](const Bitmap& picture) -> std::vector<Rect> {
        if (picture.isNull() || picture.width() < 1 || picture.height() < 1) return {};
        std::vector<cv::Rect> found;
        const int w = picture.width(), h = picture.height();
        try {
            // Wraps the bitmap's memory without copying; the cast is needed by the constructor,
            // and the pixels are only read.
            const cv::Mat rgba(h, w, CV_8UC4, const_cast<std::uint8_t*>(picture.bits()), size_t(picture.bytesPerRow()));
            cv::Mat grey;
            cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
            const int longer = std::max(w, h);
            double factor = 1;
            if (longer > kCascadeWorkingSide) {
                factor = double(kCascadeWorkingSide) / longer;
                cv::Mat reduced;
                cv::resize(grey, reduced, cv::Size(std::max(1, int(w * factor + 0.5)), std::max(1, int(h * factor + 0.5))), 0,
                           0, cv::INTER_AREA);
                grey = reduced;
            }
            cv::equalizeHist(grey, grey);
            cascade->detectMultiScale(grey, found, 1.1, 4, cv::CASCADE_SCALE_IMAGE);
            // Each side was rounded separately, so each gets its own ratio back to full size.
            const double backX = double(w) / grey.cols, backY = double(h) / grey.rows;
            std::vector<Rect> faces;
            faces.reserve(found.size());
            for (const cv::Rect& f : found) {
                const double fx = f.x * backX, fy = f.y * backY, fw = f.width * backX, fh = f.height * backY;
                // OpenCV measures from the top: in a picture 100 high, a face at 10 with height 30
                // gets y = 60.
                faces.push_back({fx, h - (fy + fh), fw, fh});
            }
            return faces;
        } catch (const cv::Exception&) {
            return {};
        }
    };
}

}  // namespace quill
