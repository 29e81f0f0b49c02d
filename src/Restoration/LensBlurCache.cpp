/*
 * Keeps one entry of depth map and person mask behind a mutex, and derives the source key that
 * callers put into its cache key. Reads answer only for an equal key; a store under another key
 * replaces the whole entry, so a map and a mask from different sources never sit together.
 */
#include "Restoration/LensBlurCache.h"

#include "Render/RenderValues.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <cstring>
#include <mutex>

namespace quill {

namespace {

// isEmpty is separate because an all-zero key could also be a real one; hasSubjectMask tells
// "nobody found" from "not yet segmented".
struct Entry {
    bool isEmpty = true;
    LensBlurCacheKey key;
    std::optional<Image> depth;
    bool hasSubjectMask = false;
    std::optional<Image> subjectMask;
};

std::mutex& entryMutex() {
    static std::mutex m;
    return m;
}

Entry& entry() {
    static Entry e;
    return e;
}

}  // namespace

std::optional<Image> LensBlurCache::cachedDepth(const LensBlurCacheKey& key) {
    std::lock_guard lock(entryMutex());
    const Entry& e = entry();
    if (e.isEmpty || !(e.key == key)) return std::nullopt;
    return e.depth;
}

void LensBlurCache::storeDepth(const Image& depth, const LensBlurCacheKey& key) {
    // Declared before the lock so that it is destroyed after it: a replaced entry's images are
    // released with the mutex already free.
    Entry old;
    std::lock_guard lock(entryMutex());
    Entry& e = entry();
    if (!e.isEmpty && e.key == key) {
        e.depth = depth;
        return;
    }
    old = std::exchange(e, Entry{false, key, depth, false, std::nullopt});
}

std::optional<std::optional<Image>> LensBlurCache::subjectMask(const LensBlurCacheKey& key) {
    std::lock_guard lock(entryMutex());
    const Entry& e = entry();
    if (e.isEmpty || !(e.key == key) || !e.hasSubjectMask) return std::nullopt;
    // Wrapped in the outer optional, so a recorded "nobody" comes back as a set value holding no
    // image.
    return e.subjectMask;
}

void LensBlurCache::storeSubjectMask(const std::optional<Image>& mask, const LensBlurCacheKey& key) {
    Entry old;
    std::lock_guard lock(entryMutex());
    Entry& e = entry();
    if (!e.isEmpty && e.key == key) {
        e.subjectMask = mask;
        e.hasSubjectMask = true;
        return;
    }
    old = std::exchange(e, Entry{false, key, std::nullopt, true, mask});
}

void LensBlurCache::reset() {
    Entry old;
    {
        std::lock_guard lock(entryMutex());
        old = std::exchange(entry(), Entry{});
    }
    // The images are released here, outside the lock.
}

bool LensBlurCache::isEmpty() {
    std::lock_guard lock(entryMutex());
    return entry().isEmpty;
}

std::uint64_t lensBlurDepthCacheKey(const EditAdjustments& adjustments, std::uint64_t sourceGeneration,
                                    const Rect& rect) {
    // A new setting applied after the blur must be neutralised here too, or changing it misses the
    // cache; neutralising one applied before the blur would let an outdated map be reused.
    EditAdjustments beforeBlur = adjustments;
    beforeBlur.lensBlur = LensBlurAdjustments::defaultValue();
    beforeBlur.vignette = 0;
    beforeBlur.filmGrain = FilmGrainPreset::off;
    beforeBlur.filmGrainStrength = 0;
    beforeBlur.frameStyle = PhotoFrameStyle::none;
    beforeBlur.frameThickness = 0.08;

    // 2^53, up to which a double holds every whole number exactly.
    constexpr std::int64_t kLimit = std::int64_t(1) << 53;
    // The generation is split into its low 63 bits and its top bit so that both fit a signed
    // number without loss: 2^63 + 5 gives 5 and 1.
    const std::int64_t numbers[] = {std::int64_t(sourceGeneration & 0x7fffffffffffffffULL),
                                    std::int64_t(sourceGeneration >> 63),
                                    roundedInteger(rect.width, -kLimit, kLimit, 0),
                                    roundedInteger(rect.height, -kLimit, kLimit, 0),
                                    roundedInteger(rect.x, -kLimit, kLimit, 0),
                                    roundedInteger(rect.y, -kLimit, kLimit, 0)};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(numbers), sizeof numbers));
    hash.addData(QJsonDocument(beforeBlur.toJson()).toJson(QJsonDocument::Compact));
    const QByteArray digest = hash.result();
    std::uint64_t key = 0;
    // Takes the first 8 of the digest's 32 bytes in the machine's own byte order.
    std::memcpy(&key, digest.constData(), sizeof key);
    return key;
}

}  // namespace quill
