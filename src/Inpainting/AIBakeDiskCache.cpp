#include "Inpainting/AIBakeDiskCache.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileLock.h"
#include "Platform/JsonRead.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace quill {

QStringList sha256HexByteStrings(const QByteArray& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    QStringList bytes;
    bytes.reserve(digest.size());
    for (const char c : digest) {
        const auto b = static_cast<unsigned char>(c);
        const char pair[2] = {kDigits[b >> 4], kDigits[b & 0xf]};
        bytes.append(QString::fromLatin1(pair, 2));
    }
    return bytes;
}

namespace AIBakeDiskCache {
namespace {

const QLoggingCategory& log() { return logCategory("AIBakeCache"); }

const QString kIndexFileName = QStringLiteral("index.json");
const QString kMaxMBKey = QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1");
constexpr double kJpegQuality = 0.92;
constexpr int kNewFileMode = 0600;  // the folder is private; so are its files

// Every read-modify-write of "index.json", and every file write and deletion that
// must agree with it, happens under this mutex and, for other running copies of
// the program, under the lock file "v1.lock" beside the folder (kept outside it so
// that clearing the folder never removes a lock someone waits on). Lookups run on
// background threads while the main thread stores, trims and invalidates.
QMutex gIndexMutex;
// Folders this process has already brought into line with their index.
QSet<QString> gReconciledFolders;

// ---- JPEG in and out ---------------------------------------------------------
// The only two places that know which codec is used.

// The bitmap as a baseline JPEG with no metadata; alpha is dropped (baked images
// are opaque). Empty when the bitmap is null or the codec fails.
QByteArray encodeJPEG(const Bitmap& image, double quality) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    try {
        const cv::Mat rgba(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.bits()),
                           static_cast<size_t>(image.bytesPerRow()));
        cv::Mat bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        std::vector<uchar> bytes;
        const std::vector<int> params{cv::IMWRITE_JPEG_QUALITY, static_cast<int>(std::lround(quality * 100))};
        if (!cv::imencode(".jpg", bgr, bytes, params) || bytes.empty()) return {};
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    } catch (const cv::Exception& e) {
        qCWarning(log()) << "JPEG encoding failed:" << e.what();
        return {};
    }
}

// Any image format the codec recognises by content, as opaque RGBA.
std::optional<Bitmap> decodeImage(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    try {
        const cv::Mat encoded(1, static_cast<int>(data.size()), CV_8UC1, const_cast<char*>(data.constData()));
        const cv::Mat bgr = cv::imdecode(encoded, cv::IMREAD_COLOR);
        if (bgr.empty() || bgr.type() != CV_8UC3) return std::nullopt;
        auto bitmap = Bitmap::allocate(bgr.cols, bgr.rows);
        if (!bitmap) return std::nullopt;
        cv::Mat rgba(bgr.rows, bgr.cols, CV_8UC4, bitmap->mutableBits(), static_cast<size_t>(bitmap->bytesPerRow()));
        cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
        return std::move(*bitmap);
    } catch (const cv::Exception& e) {
        qCDebug(log()) << "cached image does not decode:" << e.what();
        return std::nullopt;
    }
}

// ---- Text helpers ------------------------------------------------------------

QString sha256Hex(const QByteArray& bytes) {
    return sha256HexByteStrings(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)).join(QString());
}

// Keys become file names; anything but 64 lowercase hexadecimal digits could
// name a file outside the folder.
bool isValidKey(const QString& key) {
    if (key.size() != 64) return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// "%.4f" with a point whatever the process's locale.
QString fixed4(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (result.ec != std::errc()) return {};
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// The shortest text that reads back as the same double, always with a fractional
// part ("1718000000.0", "1718000000.25").
QString shortestWithFraction(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return {};
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

double secondsSince1970Now() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

// Modification time (with nanoseconds) and size; 0 for what cannot be read.
std::pair<double, qint64> fileDateAndSize(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {0.0, 0};
    const double seconds = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return {seconds, static_cast<qint64>(st.st_size)};
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

bool writeCacheFile(const QString& path, const QByteArray& bytes) {
    AtomicWriteOptions options;
    options.newFileMode = kNewFileMode;
    const auto written = writeFileAtomically(path, bytes, options);
    if (!written) qCWarning(log()) << "cache write failed:" << written.error().message;
    return written.has_value();
}

// ---- Entry integrity ---------------------------------------------------------
// An entry's image and recipe are written one after the other; a crash between the
// two writes leaves a new image beside the previous recipe. The recipe file
// therefore records the image it belongs to (byte count and SHA-256) and the path
// hash of its photo, and an image that does not match is never served.

const QString kImageByteCountKey = QStringLiteral("imageByteCount");
const QString kImageSHA256Key = QStringLiteral("imageSHA256");
const QString kSourcePathHashKey = QStringLiteral("sourcePathHash");

struct EntryRecord {
    Recipe recipe;
    qint64 imageByteCount = -1;
    QString imageSHA256;
    QString sourcePathHash;

    bool describes(const QByteArray& image) const {
        return image.size() == imageByteCount && sha256Hex(image) == imageSHA256;
    }
};

std::optional<QByteArray> encodeEntryRecord(const Recipe& recipe, const QByteArray& image, const QString& sourcePathHash) {
    const auto json = encodeRecipe(recipe);
    if (!json) return std::nullopt;
    QJsonObject object = QJsonDocument::fromJson(*json).object();
    object.insert(kImageByteCountKey, image.size());
    object.insert(kImageSHA256Key, sha256Hex(image));
    object.insert(kSourcePathHashKey, sourcePathHash);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// None when the recipe does not read, or when the file does not say which image it
// belongs to (written before entries recorded it, or damaged).
std::optional<EntryRecord> decodeEntryRecord(const QByteArray& json) {
    auto recipe = decodeRecipe(json);
    if (!recipe) return std::nullopt;
    const auto object = parseJsonObject(json);
    if (!object) return std::nullopt;
    JsonReader reader(*object);
    EntryRecord record;
    record.recipe = std::move(*recipe);
    reader.require(kImageByteCountKey, record.imageByteCount);
    reader.require(kImageSHA256Key, record.imageSHA256);
    reader.require(kSourcePathHashKey, record.sourcePathHash);
    if (!reader.ok() || record.imageByteCount < 0 || !isValidKey(record.imageSHA256) || !isValidKey(record.sourcePathHash))
        return std::nullopt;
    return record;
}

// ---- Index -------------------------------------------------------------------

struct IndexEntry {
    QString key;
    QString sourcePathHash;
    double lastAccess = 0;
    qint64 byteCount = 0;
};

QString imagePath(const QString& folder, const QString& key) { return folder + QLatin1Char('/') + key + QStringLiteral(".png"); }
QString recipePath(const QString& folder, const QString& key) { return folder + QLatin1Char('/') + key + QStringLiteral(".json"); }

// An index that does not read or decode is an empty one. Entries whose key is not
// a valid key, or whose byte count is negative, are dropped: they could only come
// from a damaged or crafted file and would name foreign files or block eviction.
std::vector<IndexEntry> readIndex(const QString& folder) {
    std::vector<IndexEntry> entries;
    const auto bytes = readFile(folder + QLatin1Char('/') + kIndexFileName);
    if (!bytes) return entries;
    const auto object = parseJsonObject(*bytes);
    if (!object) return entries;
    JsonReader root(*object);
    QJsonArray array;
    if (!root.require(QStringLiteral("entries"), array)) return entries;
    QSet<QString> seen;
    for (const QJsonValue& item : array) {
        if (!item.isObject()) return {};
        JsonReader reader(item.toObject());
        IndexEntry entry;
        reader.require(QStringLiteral("key"), entry.key);
        reader.require(QStringLiteral("sourcePathHash"), entry.sourcePathHash);
        reader.require(QStringLiteral("lastAccess"), entry.lastAccess);
        reader.require(QStringLiteral("byteCount"), entry.byteCount);
        if (!reader.ok()) return {};
        if (!isValidKey(entry.key) || entry.byteCount < 0) {
            qCWarning(log()) << "dropping an invalid index entry";
            continue;
        }
        if (seen.contains(entry.key)) continue;  // one entry per key: the first one counts, as in touch
        seen.insert(entry.key);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void writeIndex(const QString& folder, const std::vector<IndexEntry>& entries) {
    QJsonArray array;
    for (const IndexEntry& entry : entries) {
        array.append(QJsonObject{{QStringLiteral("key"), entry.key},
                                 {QStringLiteral("sourcePathHash"), entry.sourcePathHash},
                                 {QStringLiteral("lastAccess"), entry.lastAccess},
                                 {QStringLiteral("byteCount"), entry.byteCount}});
    }
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("entries"), array}}).toJson(QJsonDocument::Compact);
    (void)AppPaths::ensurePrivateDirectory(folder);
    writeCacheFile(folder + QLatin1Char('/') + kIndexFileName, json);
}

void removeEntryFiles(const QString& folder, const QString& key) {
    if (!isValidKey(key)) return;
    QFile::remove(imagePath(folder, key));
    QFile::remove(recipePath(folder, key));
}

void dropIndexEntry(const QString& folder, const QString& key) {
    std::vector<IndexEntry> entries = readIndex(folder);
    const auto before = entries.size();
    std::erase_if(entries, [&](const IndexEntry& e) { return e.key == key; });
    if (entries.size() != before) writeIndex(folder, entries);
}

// The bodies below run with the folder locked (FolderLock).

// Brings the folder into line with its index, once per folder and process: another
// copy of the program, or a crash, may have left entry files the index does not
// list (never trimmed, so the cache would outgrow its limit), index entries without
// an image, and temporaries of interrupted writes. A complete, consistent unlisted
// entry is adopted with its image's size and date; anything else unlisted goes.
void reconcileLocked(const QString& folder) {
    if (gReconciledFolders.contains(folder)) return;
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink()) return;  // nothing stored yet, or not ours to tidy
    gReconciledFolders.insert(folder);

    // Every cache write happens under the lock this caller holds: no temporary in
    // the folder belongs to a write still running.
    removeStaleTemporaries(folder, {}, std::chrono::seconds(0), true);

    std::vector<IndexEntry> entries = readIndex(folder);
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QSet<QString> present(files.begin(), files.end());
    bool changed = false;
    std::erase_if(entries, [&](const IndexEntry& e) {
        if (present.contains(e.key + QStringLiteral(".png"))) return false;
        QFile::remove(recipePath(folder, e.key));
        changed = true;
        return true;
    });
    QSet<QString> listed;
    for (const IndexEntry& e : entries) listed.insert(e.key);

    for (const QString& name : files) {
        const QString key = name.section(QLatin1Char('.'), 0, 0);
        if (!isValidKey(key) || listed.contains(key)) continue;
        if (name != key + QStringLiteral(".png") && name != key + QStringLiteral(".json")) continue;
        listed.insert(key);  // each unlisted key is decided once, by whichever of its files comes first
        const auto recipeBytes = readFile(recipePath(folder, key));
        const auto record = recipeBytes ? decodeEntryRecord(*recipeBytes) : std::nullopt;
        const auto [modified, size] = fileDateAndSize(imagePath(folder, key));
        if (record && QFileInfo::exists(imagePath(folder, key)) && size == record->imageByteCount) {
            entries.push_back(IndexEntry{key, record->sourcePathHash, modified, size});
            qCInfo(log()) << "adopted a cache entry missing from the index";
        } else {
            removeEntryFiles(folder, key);
            qCInfo(log()) << "removed an incomplete cache entry missing from the index";
        }
        changed = true;
    }
    if (changed) writeIndex(folder, entries);
}

// Holds the process-wide mutex and the lock file shared with other running copies
// of the program for one read-modify-write of the folder; makes sure the folder has
// been reconciled with its index in this process.
class FolderLock {
public:
    explicit FolderLock(const QString& folder) : mutex_(&gIndexMutex) {
        const QString lockFile = folder + QStringLiteral(".lock");
        if (AppPaths::ensurePrivateDirectory(QFileInfo(folder).path())) {
            if (auto lock = FileLock::acquire(lockFile))
                file_.emplace(std::move(*lock));
            else
                qCWarning(log()) << lock.error().message;
        }
        reconcileLocked(folder);
    }

private:
    QMutexLocker<QMutex> mutex_;
    std::optional<FileLock> file_;
};

void touchIndexEntryLocked(const QString& folder, const QString& key, const QString& hash, qint64 byteCount) {
    std::vector<IndexEntry> entries = readIndex(folder);
    const double now = secondsSince1970Now();
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const IndexEntry& e) { return e.key == key; });
    if (it != entries.end()) {
        it->lastAccess = now;
        it->byteCount = byteCount;
        it->sourcePathHash = hash;
    } else {
        entries.push_back(IndexEntry{key, hash, now, byteCount});
    }
    writeIndex(folder, entries);
}

void trimToLimitLocked(const QString& folder) {
    const qint64 limit = maxCacheBytes();
    std::vector<IndexEntry> entries = readIndex(folder);
    qint64 total = 0;
    for (const IndexEntry& e : entries) {
        // Byte counts come from a file: saturate rather than overflow on absurd ones.
        if (__builtin_add_overflow(total, e.byteCount, &total)) total = std::numeric_limits<qint64>::max();
    }
    if (total <= limit) return;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.lastAccess < b.lastAccess; });
    std::size_t evicted = 0;
    while (evicted < entries.size() && total > limit) {
        removeEntryFiles(folder, entries[evicted].key);
        total -= entries[evicted].byteCount;
        ++evicted;
    }
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(evicted));
    writeIndex(folder, entries);
}

// ---- Recipe JSON -------------------------------------------------------------

namespace keys {
#define QUILL_KEY(name) const QString name = QStringLiteral(#name);
QUILL_KEY(includeDustScratchClean)
QUILL_KEY(dustScratchStrength)
QUILL_KEY(includeDenoiseBake)
QUILL_KEY(denoiseBakeStrength)
QUILL_KEY(denoiseBakeMethod)
QUILL_KEY(includeDeblurBake)
QUILL_KEY(deblurBakeStrength)
QUILL_KEY(selectedDeblurModelRaw)
QUILL_KEY(includeFaceRestore)
QUILL_KEY(faceModeRaw)
QUILL_KEY(selectedFaceModelRaw)
QUILL_KEY(restoreScaleChoice)
QUILL_KEY(useRealESRGAN)
QUILL_KEY(esrganBlend)
QUILL_KEY(disabledFacesFingerprint)
QUILL_KEY(faceRestoreApplied)
QUILL_KEY(dustScratchApplied)
QUILL_KEY(denoiseBakeApplied)
QUILL_KEY(deblurBakeApplied)
QUILL_KEY(superResScale)
QUILL_KEY(inpaintApplied)
QUILL_KEY(inpaintEdgeSoftness)
QUILL_KEY(inpaintMaskFingerprint)
QUILL_KEY(colorizeApplied)
QUILL_KEY(deblurRegionModeRaw)
#undef QUILL_KEY
}  // namespace keys

}  // namespace

// ---- Public operations -------------------------------------------------------

std::optional<QByteArray> encodeRecipe(const Recipe& r) {
    // A JSON number cannot hold NaN or infinity; such a recipe is not stored at all.
    for (const double d : {r.denoiseBakeStrength, r.esrganBlend, r.inpaintEdgeSoftness}) {
        if (!std::isfinite(d)) return std::nullopt;
    }
    QJsonObject o;
    o.insert(keys::includeDenoiseBake, r.includeDenoiseBake);
    o.insert(keys::denoiseBakeStrength, r.denoiseBakeStrength);
    if (r.includeDenoiseBake) o.insert(keys::denoiseBakeMethod, rawValue(r.denoiseBakeMethod));
    o.insert(keys::includeDeblurBake, r.includeDeblurBake);
    o.insert(keys::selectedDeblurModelRaw, r.selectedDeblurModelRaw);
    o.insert(keys::includeFaceRestore, r.includeFaceRestore);
    o.insert(keys::faceModeRaw, r.faceModeRaw);
    o.insert(keys::selectedFaceModelRaw, r.selectedFaceModelRaw);
    o.insert(keys::restoreScaleChoice, r.restoreScaleChoice);
    o.insert(keys::useRealESRGAN, r.useRealESRGAN);
    o.insert(keys::esrganBlend, r.esrganBlend);
    o.insert(keys::disabledFacesFingerprint, r.disabledFacesFingerprint);
    o.insert(keys::faceRestoreApplied, r.faceRestoreApplied);
    o.insert(keys::denoiseBakeApplied, r.denoiseBakeApplied);
    o.insert(keys::deblurBakeApplied, r.deblurBakeApplied);
    o.insert(keys::superResScale, r.superResScale);
    o.insert(keys::inpaintApplied, r.inpaintApplied);
    o.insert(keys::inpaintEdgeSoftness, r.inpaintEdgeSoftness);
    o.insert(keys::inpaintMaskFingerprint, r.inpaintMaskFingerprint);
    o.insert(keys::colorizeApplied, r.colorizeApplied);
    o.insert(keys::deblurRegionModeRaw, r.deblurRegionModeRaw);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::expected<Recipe, JsonDecodeError> decodeRecipe(const QByteArray& json) {
    const auto object = parseJsonObject(json);
    if (!object) return std::unexpected(object.error());
    JsonReader in(*object);
    Recipe r;
    // Legacy keys: read for their type only.
    bool legacyFlag = false;
    double legacyNumber = 0;
    in.read(keys::includeDustScratchClean, legacyFlag);
    in.read(keys::dustScratchStrength, legacyNumber);
    in.read(keys::deblurBakeStrength, legacyNumber);
    in.read(keys::dustScratchApplied, legacyFlag);

    in.require(keys::includeDenoiseBake, r.includeDenoiseBake);
    in.require(keys::denoiseBakeStrength, r.denoiseBakeStrength);
    r.denoiseBakeMethod = DenoiseBakeMethod::neural;
    in.readEnumOr(keys::denoiseBakeMethod, r.denoiseBakeMethod, DenoiseBakeMethod::neural);
    r.includeDeblurBake = false;
    in.read(keys::includeDeblurBake, r.includeDeblurBake);
    r.selectedDeblurModelRaw = QStringLiteral("gopro");
    in.read(keys::selectedDeblurModelRaw, r.selectedDeblurModelRaw);
    in.require(keys::includeFaceRestore, r.includeFaceRestore);
    in.require(keys::faceModeRaw, r.faceModeRaw);
    in.require(keys::selectedFaceModelRaw, r.selectedFaceModelRaw);
    in.require(keys::restoreScaleChoice, r.restoreScaleChoice);
    in.require(keys::useRealESRGAN, r.useRealESRGAN);
    in.require(keys::esrganBlend, r.esrganBlend);
    in.require(keys::disabledFacesFingerprint, r.disabledFacesFingerprint);
    in.require(keys::faceRestoreApplied, r.faceRestoreApplied);
    in.require(keys::denoiseBakeApplied, r.denoiseBakeApplied);
    r.deblurBakeApplied = false;
    in.read(keys::deblurBakeApplied, r.deblurBakeApplied);
    in.require(keys::superResScale, r.superResScale);
    r.inpaintApplied = false;
    in.read(keys::inpaintApplied, r.inpaintApplied);
    r.inpaintEdgeSoftness = 0.2;
    in.read(keys::inpaintEdgeSoftness, r.inpaintEdgeSoftness);
    r.inpaintMaskFingerprint.clear();
    in.read(keys::inpaintMaskFingerprint, r.inpaintMaskFingerprint);
    r.colorizeApplied = false;
    in.read(keys::colorizeApplied, r.colorizeApplied);
    r.deblurRegionModeRaw = QStringLiteral("full");
    in.read(keys::deblurRegionModeRaw, r.deblurRegionModeRaw);
    if (!in.ok()) return std::unexpected(*in.error());
    return r;
}

QString recipeSignature(const Recipe& r) {
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    QStringList items{flag(r.includeDenoiseBake),
                      fixed4(r.denoiseBakeStrength),
                      flag(r.includeDeblurBake),
                      r.selectedDeblurModelRaw,
                      flag(r.includeFaceRestore),
                      r.faceModeRaw,
                      r.selectedFaceModelRaw,
                      QString::number(r.restoreScaleChoice),
                      flag(r.useRealESRGAN),
                      fixed4(r.esrganBlend),
                      r.disabledFacesFingerprint};
    if (r.includeDenoiseBake && r.denoiseBakeMethod == DenoiseBakeMethod::wavelet) items << QStringLiteral("wavelet-v1");
    if (r.inpaintApplied) items << QStringLiteral("inpaint") << fixed4(r.inpaintEdgeSoftness) << r.inpaintMaskFingerprint;
    if (r.colorizeApplied) items << QStringLiteral("colorize");
    if (r.deblurBakeApplied) items << QStringLiteral("deblur") << r.deblurRegionModeRaw;
    return items.join(QLatin1Char('|'));
}

QString standardizedPath(const QString& photoPath) { return QDir::cleanPath(photoPath); }

QString pathHash(const QString& text) { return sha256Hex(text.toUtf8()); }

std::optional<QString> cacheKey(const QString& photoPath, const Recipe& recipe) {
    const QString path = standardizedPath(photoPath);
    const auto [modified, size] = fileDateAndSize(photoPath);
    const QString text = path + QLatin1Char('|') + shortestWithFraction(modified) + QLatin1Char('|') +
                         QString::number(size) + QLatin1Char('|') + recipeSignature(recipe);
    // An unpaired surrogate has no UTF-8 form; hashing a replacement character
    // instead would let different paths share keys.
    if (!QStringView(text).isValidUtf16()) return std::nullopt;
    return sha256Hex(text.toUtf8());
}

std::optional<QString> cacheDirectory() {
    if (AppPaths::applicationSupport().isEmpty()) return std::nullopt;
    return AppPaths::aiBakesDirectory();
}

qint64 maxCacheBytes() {
    qint64 megabytes = 100;
    if (const auto setting = UserDefaults::standard().integer(kMaxMBKey)) {
        if (*setting == 50 || *setting == 100 || *setting == 250 || *setting == 500) megabytes = *setting;
    }
    return megabytes << 20;
}

std::optional<Payload> lookup(const QString& photoPath, const Recipe& recipe) {
    const auto key = cacheKey(photoPath, recipe);
    const auto folder = cacheDirectory();
    if (!key || !folder) return std::nullopt;
    const QString image = imagePath(*folder, *key);
    if (!QFile::exists(image)) return std::nullopt;

    // The recipe is small: check it before paying for the image decode.
    const auto recipeBytes = readFile(recipePath(*folder, *key));
    if (!recipeBytes) return std::nullopt;
    auto stored = decodeEntryRecord(*recipeBytes);
    if (stored && recipeSignature(stored->recipe) != recipeSignature(recipe)) return std::nullopt;
    const auto imageBytes = readFile(image);
    if (!imageBytes) return std::nullopt;
    if (!stored || !stored->describes(*imageBytes)) {
        // An image and a recipe that are not one unit (a store cut short, a file of
        // another version): a miss, and the pair goes, unless a store has made it
        // whole again meanwhile.
        FolderLock lock(*folder);
        const auto recipeNow = readFile(recipePath(*folder, *key));
        const auto recordNow = recipeNow ? decodeEntryRecord(*recipeNow) : std::nullopt;
        const auto imageNow = readFile(image);
        if (!recordNow || !imageNow || !recordNow->describes(*imageNow)) {
            qCInfo(log()) << "dropping a cache entry whose image does not match its recipe";
            removeEntryFiles(*folder, *key);
            dropIndexEntry(*folder, *key);
        }
        return std::nullopt;
    }
    auto bitmap = decodeImage(*imageBytes);
    if (!bitmap) return std::nullopt;

    {
        FolderLock lock(*folder);
        // An invalidation or clear may have removed the entry while it was decoded;
        // recording the hit then would bring back an index entry without files.
        if (QFile::exists(image))
            touchIndexEntryLocked(*folder, *key, pathHash(standardizedPath(photoPath)), imageBytes->size());
    }
    return Payload{std::move(*bitmap), std::move(stored->recipe)};
}

void store(const Bitmap& image, const QString& photoPath, const Recipe& recipe) {
    const auto key = cacheKey(photoPath, recipe);
    const auto folder = cacheDirectory();
    if (!key || !folder) return;
    const QByteArray jpeg = encodeJPEG(image, kJpegQuality);
    if (jpeg.isEmpty()) return;
    (void)AppPaths::ensurePrivateDirectory(*folder);
    const QString sourceHash = pathHash(standardizedPath(photoPath));
    const auto json = encodeEntryRecord(recipe, jpeg, sourceHash);
    if (!json) return;

    FolderLock lock(*folder);
    // Temporaries of writes cut short count against no limit and would pile up;
    // none of this cache's writes is running while the lock is held.
    removeStaleTemporaries(*folder, {}, std::chrono::seconds(0), true);
    if (!writeCacheFile(imagePath(*folder, *key), jpeg)) return;  // the previous files, if any, are intact
    if (!writeCacheFile(recipePath(*folder, *key), *json)) {
        // The new image must not linger uncounted beside an older recipe (which no
        // longer describes it): drop the entry altogether.
        removeEntryFiles(*folder, *key);
        dropIndexEntry(*folder, *key);
        return;
    }
    touchIndexEntryLocked(*folder, *key, sourceHash, jpeg.size());
    trimToLimitLocked(*folder);
}

void invalidate(const QString& photoPath) {
    const QString hash = pathHash(standardizedPath(photoPath));
    const auto folder = cacheDirectory();
    if (!folder) return;
    FolderLock lock(*folder);
    std::vector<IndexEntry> entries = readIndex(*folder);
    std::erase_if(entries, [&](const IndexEntry& e) {
        if (e.sourcePathHash != hash) return false;
        removeEntryFiles(*folder, e.key);
        return true;
    });
    writeIndex(*folder, entries);
}

void clearAll() {
    const auto folder = cacheDirectory();
    if (!folder) return;
    FolderLock lock(*folder);
    // A folder replaced by a link loses only the link, never what it points to.
    if (QFileInfo(*folder).isSymLink())
        QFile::remove(*folder);
    else
        QDir(*folder).removeRecursively();
    writeIndex(*folder, {});
}

void touchIndexEntry(const QString& key, const QString& sourcePathHash, qint64 byteCount) {
    const auto folder = cacheDirectory();
    if (!folder || !isValidKey(key)) return;
    FolderLock lock(*folder);
    touchIndexEntryLocked(*folder, key, sourcePathHash, byteCount);
}

void trimToLimit() {
    const auto folder = cacheDirectory();
    if (!folder) return;
    FolderLock lock(*folder);
    trimToLimitLocked(*folder);
}

}  // namespace AIBakeDiskCache
}  // namespace quill
