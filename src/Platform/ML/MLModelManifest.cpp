/*
 * Turns the JSON text beside a model into settings per feature and merges them into the model's
 * own description of its inputs and outputs. Loading runs from readBeside() through parse(), where
 * readFeature() checks one feature object at a time. applyManifest() is the second step:
 * describe() settles the kind of each feature, first for inputs and then for outputs, and
 * describeImage() builds the constraint of an image. The first problem met ends either step with
 * an invalidManifest error, so a caller gets a complete result or none.
 */
#include "Platform/ML/MLModelManifest.h"

#include "Platform/JsonRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

namespace quill {
namespace {

MLError manifestError(const QString& detail) { return MLError{MLError::Kind::invalidManifest, detail}; }

// Manifests are a few hundred bytes; anything this large is not one.
constexpr qint64 kMaxManifestBytes = 1 << 20;

// The reads are not checked one by one: ok() after the last of them covers them all. The fields
// are optionals so that describe() can tell a setting that was given from one that was left out.
std::expected<MLFeatureManifest, MLError> readFeature(JsonReader reader) {
    MLFeatureManifest f;
    reader.readEnum(QStringLiteral("kind"), f.kind);
    reader.readEnum(QStringLiteral("range"), f.range);
    reader.readEnum(QStringLiteral("channelOrder"), f.channelOrder);
    reader.read(QStringLiteral("flexible"), f.flexible);
    std::optional<QJsonArray> size;
    reader.read(QStringLiteral("size"), size);
    if (!reader.ok()) return std::unexpected(manifestError(reader.error()->message()));
    if (size) {
        const auto& a = *size;
        const auto isSide = [](const QJsonValue& v) {
            // A value that is not a number becomes -1 and fails. The range test has to come before
            // int(d), which is undefined for a double outside the range of int. 512 passes, 512.5
            // is cut to 512 and no longer equals itself, and 0 is below the lower bound.
            const double d = v.toDouble(-1);
            return v.isDouble() && d >= 1 && d <= 65536 && d == double(int(d));
        };
        if (a.size() != 2 || !isSide(a[0]) || !isSide(a[1]))
            return std::unexpected(manifestError(reader.pathOf(QStringLiteral("size")) +
                                                 QStringLiteral(": expected [width, height] in whole pixels")));
        // Width comes first here, the reverse of the height and width order in a tensor shape.
        // toInt() is exact because isSide() has already shown both values to be whole.
        f.size = std::pair{a[0].toInt(), a[1].toInt()};
    }
    return f;
}

std::expected<std::map<std::string, MLFeatureManifest>, MLError> readFeatures(JsonReader& root, const QString& key) {
    std::map<std::string, MLFeatureManifest> features;
    JsonReader group = root.child(key);
    // A group that cannot be taken as an object is reported on the reader that child() was called
    // on, hence root is tested and not group.
    if (!root.ok()) return std::unexpected(manifestError(root.error()->message()));
    for (auto it = group.object().begin(); it != group.object().end(); ++it) {
        if (!it.value().isObject())
            return std::unexpected(manifestError(group.pathOf(it.key()) + QStringLiteral(": expected an object")));
        // The path goes along with the nested object so that an error inside it can name its place
        // in the whole document.
        auto f = readFeature(JsonReader(it.value().toObject(), group.pathOf(it.key())));
        if (!f) return std::unexpected(f.error());
        features.emplace(it.key().toStdString(), *f);
    }
    return features;
}

}  // namespace

std::expected<MLModelManifest, MLError> MLModelManifest::parse(const QByteArray& json) {
    auto object = parseJsonObject(json);
    if (!object) return std::unexpected(manifestError(object.error().message()));
    JsonReader root(*object);
    MLModelManifest manifest;
    auto inputs = readFeatures(root, QStringLiteral("inputs"));
    if (!inputs) return std::unexpected(inputs.error());
    auto outputs = readFeatures(root, QStringLiteral("outputs"));
    if (!outputs) return std::unexpected(outputs.error());
    manifest.inputs = std::move(*inputs);
    manifest.outputs = std::move(*outputs);
    // This check belongs to inputs alone, which is why readFeature(), shared with outputs, does
    // not make it. An input without a range holds nullopt, which never equals detect, and passes.
    for (const auto& [name, f] : manifest.inputs) {
        if (f.range == MultiArrayValueRange::detect)
            return std::unexpected(manifestError(QStringLiteral("inputs.%1.range: \"detect\" is for outputs only")
                                                     .arg(QString::fromStdString(name))));
    }
    return manifest;
}

QString MLModelManifest::pathBeside(const QString& modelPath) {
    const QFileInfo info(modelPath);
    // completeBaseName() drops only the last suffix, so "a/photo.v2.onnx" leads to
    // "a/photo.v2.json".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".json"));
}

std::expected<MLModelManifest, MLError> MLModelManifest::readBeside(const QString& modelPath) {
    QFile file(pathBeside(modelPath));
    // Only an absent file means an empty manifest. One that exists but cannot be opened is an
    // error, so that its settings are not silently ignored.
    if (!file.exists()) return MLModelManifest{};
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(manifestError(QStringLiteral("Cannot read %1").arg(file.fileName())));
    if (file.size() > kMaxManifestBytes)
        return std::unexpected(manifestError(QStringLiteral("%1 is too large for a manifest").arg(file.fileName())));
    // The read has the same bound as the size check, so memory use stays limited even if the file
    // delivers more bytes than it reported.
    return parse(file.read(kMaxManifestBytes));
}

namespace {

// Starts from what the shape says and then lets the manifest add to it, refusing contradictions. m
// is null when the manifest has no entry for the feature, and f.imageConstraint is set only once
// every check has passed.
std::expected<void, MLError> describeImage(MLFeatureDescription& f, const MLFeatureManifest* m) {
    if (f.shape.size() != 4 || f.elementType != MLElementType::float32 || !f.isTensor)
        return std::unexpected(manifestError(QStringLiteral("Feature %1 is declared an image but is not a 1×C×H×W float32 tensor")
                                                 .arg(QString::fromStdString(f.name))));
    MLImageConstraint c;
    const std::int64_t h = f.shape[2];
    const std::int64_t w = f.shape[3];
    // A side that is zero or negative counts as open, and one open side makes the whole size open:
    // with 512×-1 the known 512 is not copied into the constraint either.
    const bool fixedSize = h > 0 && w > 0;
    if (fixedSize) {
        c.pixelsWide = int(w);
        c.pixelsHigh = int(h);
    }
    c.sizeType = fixedSize ? MLImageSizeConstraintType::unspecified : MLImageSizeConstraintType::range;
    if (m) {
        if (m->size) {
            // The pair is (width, height) and is compared crosswise with the shape: a 1×3×480×640
            // input agrees with "size": [640, 480].
            if (fixedSize && (m->size->first != w || m->size->second != h))
                return std::unexpected(manifestError(QStringLiteral("Feature %1: size differs from the model's fixed size")
                                                         .arg(QString::fromStdString(f.name))));
            c.pixelsWide = m->size->first;
            c.pixelsHigh = m->size->second;
        }
        // Without this key the type derived from the shape stands, so an open shape with a "size"
        // is still a range. Setting it to false is what makes such a feature fixed at the given
        // size.
        if (m->flexible) {
            if (*m->flexible && fixedSize)
                return std::unexpected(manifestError(QStringLiteral("Feature %1: declared flexible but the model fixes its size")
                                                         .arg(QString::fromStdString(f.name))));
            if (!*m->flexible && !fixedSize && !m->size)
                return std::unexpected(manifestError(QStringLiteral("Feature %1: a fixed size needs \"size\"")
                                                         .arg(QString::fromStdString(f.name))));
            c.sizeType = *m->flexible ? MLImageSizeConstraintType::range : MLImageSizeConstraintType::unspecified;
        }
        if (m->channelOrder) c.channelOrder = *m->channelOrder;
        if (m->range) c.range = *m->range;
    }
    f.imageConstraint = c;
    return {};
}

std::expected<void, MLError> describe(std::vector<MLFeatureDescription>& features,
                                      const std::map<std::string, MLFeatureManifest>& manifest, bool isInput) {
    // Names are checked before any feature is changed, so a misspelt name is an error and not a
    // setting without effect.
    for (const auto& [name, m] : manifest) {
        const bool known = std::any_of(features.begin(), features.end(), [&](const auto& f) { return f.name == name; });
        if (!known)
            return std::unexpected(manifestError(QStringLiteral("The manifest names %1 %2, which the model does not have")
                                                     .arg(isInput ? QStringLiteral("input") : QStringLiteral("output"),
                                                          QString::fromStdString(name))));
    }
    for (auto& f : features) {
        const auto it = manifest.find(f.name);
        const MLFeatureManifest* m = it == manifest.end() ? nullptr : &it->second;
        // Without a word from the manifest, an input shaped like a picture
        // (1×3×H×W float32) is an image and everything else a multi-array.
        const bool looksLikeImage = isInput && f.isTensor && f.elementType == MLElementType::float32 && f.shape.size() == 4 &&
                                    f.shape[1] == 3 && (f.shape[0] == 1 || f.shape[0] == -1);
        // The manifest's word beats the guess both ways: a 1×3×H×W input may be declared a
        // multi-array, and an output is an image only when declared so.
        f.kind = (m && m->kind) ? *m->kind : (looksLikeImage ? MLFeatureKind::image : MLFeatureKind::multiArray);
        if (f.kind == MLFeatureKind::image) {
            // An image takes its range through the constraint, a multi-array through valueRange
            // below. For a multi-array the size, flexible and channelOrder settings are not read.
            if (auto ok = describeImage(f, m); !ok) return ok;
        } else if (m && m->range) {
            f.valueRange = m->range;
        }
    }
    return {};
}

}  // namespace

// The description is taken by value and edited in place. When the outputs fail after the inputs
// were filled in, only this copy is lost.
std::expected<MLModelDescription, MLError> applyManifest(MLModelDescription description, const MLModelManifest& manifest) {
    if (auto ok = describe(description.inputs, manifest.inputs, true); !ok) return std::unexpected(ok.error());
    if (auto ok = describe(description.outputs, manifest.outputs, false); !ok) return std::unexpected(ok.error());
    return description;
}

}  // namespace quill
