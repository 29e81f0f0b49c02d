/*
 * Exercises a disk cache of processed images by calling its operations and then inspecting the
 * files they leave behind. A photo path and a Recipe give a 64-character key; an entry is that
 * key's ".png" image, its ".json" recipe record and a row in index.json holding the path hash,
 * last access and byte count. The fixture works on both sides: it forges index rows and files, and
 * reads them back to compare with what lookup returns. The atomic-write hook and the standard
 * settings are shared by the whole process, so code that replaces them puts them back. Tests about
 * several running copies start helper processes on the same root folder.
 */
#include "Inpainting/AIBakeDiskCache.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <locale>
#include <random>
#include <thread>

using namespace quill;
namespace Cache = quill::AIBakeDiskCache;

namespace {

constexpr qint64 MB = qint64(1) << 20;

// A smooth opaque gradient: survives JPEG with small errors.
Bitmap gradient(int width, int height, int seed = 0) {
    Bitmap b = *Bitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.mutableRow(y);
        for (int x = 0; x < width; ++x, p += 4) {
            // The divisor is at least 1, so a one-pixel width does not divide by zero. The seed
            // shifts red and wraps: at the last column 255 + 99 = 354, which is stored as 98.
            // Images with different seeds can therefore be told apart after JPEG.
            p[0] = static_cast<std::uint8_t>((x * 255 / std::max(1, width - 1) + seed) & 0xff);
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            p[2] = 128;
            p[3] = 255;
        }
    }
    return b;
}

// Returns the largest difference of a single byte, so one bad pixel is enough to fail a limit. The
// loop is bounded by the first bitmap alone, so both must have the same size and row layout.
int maxChannelError(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    for (std::int64_t i = 0; i < a.byteCount(); ++i)
        worst = std::max(worst, std::abs(int(a.bits()[i]) - int(b.bits()[i])));
    return worst;
}

// Gives a fake key with the length of a real one. Use 0-9 or a-f for a well-formed key; an
// upper-case letter gives the right length but not the lower-case form the cache writes.
QString key(char digit) {
    return QString(64, QLatin1Char(digit));
}

class AIBakeDiskCacheTest : public ::testing::Test {
protected:
    QString folder() const { return *Cache::cacheDirectory(); }
    QString indexPath() const { return folder() + QStringLiteral("/index.json"); }

    // Calling this again with the same name rewrites the file, which can change its cache key,
    // because the key depends on the date and size.
    QString makePhoto(const QString& name, const QByteArray& content = "photo bytes") {
        const QString path = env.root() + QLatin1Char('/') + name;
        EXPECT_TRUE(test::writeFile(path, content));
        return path;
    }

    // An index that does not parse, or has no "entries" array, comes back as an empty array, so a
    // test comparing keys fails on the comparison and does not crash.
    QJsonArray indexEntries() const {
        return QJsonDocument::fromJson(test::readFile(indexPath())).object().value(QStringLiteral("entries")).toArray();
    }
    // Keeps the order of the rows in the file; several tests compare this list with an ordered
    // one, so they check the sorting too.
    QStringList indexKeys() const {
        QStringList keys;
        for (const auto& e : indexEntries()) keys << e.toObject().value(QStringLiteral("key")).toString();
        return keys;
    }

    // Writes an index of (key, bytes, lastAccess) entries, with both files of each entry.
    void seedIndex(const std::vector<std::tuple<QString, qint64, double>>& entries, bool withFiles = true) {
        // A failed ASSERT here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(AppPaths::ensurePrivateDirectory(folder()).has_value());
        QJsonArray array;
        for (const auto& [k, bytes, when] : entries) {
            // The byte count is only what the row claims and need not match the file, so a test
            // can fill a 50 MB cache with files of a few bytes.
            array.append(QJsonObject{{QStringLiteral("key"), k},
                                     {QStringLiteral("sourcePathHash"), key('0')},
                                     {QStringLiteral("lastAccess"), when},
                                     {QStringLiteral("byteCount"), bytes}});
            // Without this flag, files already in the folder stay as they are, so a test can forge
            // the rows of entries that were really stored.
            if (withFiles) {
                ASSERT_TRUE(test::writeFile(folder() + QLatin1Char('/') + k + QStringLiteral(".png"), "img"));
                ASSERT_TRUE(test::writeFile(folder() + QLatin1Char('/') + k + QStringLiteral(".json"), "{}"));
            }
        }
        // Indented on purpose: a rewrite by the cache (compact) is visible.
        ASSERT_TRUE(test::writeFile(
            indexPath(),
            QJsonDocument(QJsonObject{{QStringLiteral("entries"), array}}).toJson(QJsonDocument::Indented)));
    }

    // True when either half of the entry exists. A false result therefore proves that both files
    // are gone, while a true one does not prove that the entry is complete.
    bool hasFiles(const QString& k) const {
        return QFile::exists(folder() + QLatin1Char('/') + k + QStringLiteral(".png")) ||
               QFile::exists(folder() + QLatin1Char('/') + k + QStringLiteral(".json"));
    }

    // GoogleTest builds a new fixture object for each test, so each one gets its own environment;
    // photos are created under its root.
    test::IsolatedEnvironment env;
};

// Gives a different key from a default Recipe for the same photo, which lets tests keep two
// separate entries for one path.
Cache::Recipe restoreRecipe() {
    Cache::Recipe r;
    r.includeFaceRestore = true;
    r.faceModeRaw = QStringLiteral("gfpgan14");
    r.selectedFaceModelRaw = QStringLiteral("gfpgan14");
    r.restoreScaleChoice = 2;
    r.useRealESRGAN = true;
    return r;
}

}  // namespace

// ---- Signatures and keys ------------------------------------------------------

TEST(AIBakeDiskCacheSignature, FollowsTheItemRules) {
    // Each recipe below is a copy of an earlier one with a few fields changed, so a difference
    // between two signatures comes from those fields alone.
    Cache::Recipe base;
    Cache::Recipe inpaint = base;
    inpaint.inpaintApplied = true;
    inpaint.inpaintMaskFingerprint = QStringLiteral("ab");
    Cache::Recipe wavelet = base;
    wavelet.includeDenoiseBake = true;
    wavelet.denoiseBakeStrength = 12.5;
    wavelet.denoiseBakeMethod = Cache::DenoiseBakeMethod::wavelet;
    // Keeps the denoise bake and its strength but adds no method suffix; only the wavelet method
    // is marked in the signature.
    Cache::Recipe neural = wavelet;
    neural.denoiseBakeMethod = Cache::DenoiseBakeMethod::neural;
    Cache::Recipe everything = wavelet;
    everything.inpaintApplied = true;
    // Real numbers are written with four decimals, so 0.33333 appears as 0.3333 and differences
    // beyond the fourth decimal do not show.
    everything.inpaintEdgeSoftness = 0.33333;
    everything.colorizeApplied = true;
    everything.deblurBakeApplied = true;
    everything.deblurRegionModeRaw = QStringLiteral("subject");
    Cache::Recipe waveletOff = base;  // the method alone adds nothing without a denoise bake
    waveletOff.denoiseBakeMethod = Cache::DenoiseBakeMethod::wavelet;

    // The whole text is compared, so order matters: the fixed fields come first, then wavelet,
    // inpaint, colorize and deblur, each only when it applies. An empty field keeps its
    // separators, which is why two bars can stand side by side.
    const struct {
        Cache::Recipe recipe;
        const char* signature;
    } cases[] = {
        {base, "0|0.0000|0||0|||1|0|0.7000|"},
        {inpaint, "0|0.0000|0||0|||1|0|0.7000||inpaint|0.2000|ab"},
        {neural, "1|12.5000|0||0|||1|0|0.7000|"},
        {wavelet, "1|12.5000|0||0|||1|0|0.7000||wavelet-v1"},
        {everything, "1|12.5000|0||0|||1|0|0.7000||wavelet-v1|inpaint|0.3333||colorize|deblur|subject"},
        {waveletOff, "0|0.0000|0||0|||1|0|0.7000|"},
    };
    for (const auto& c : cases) EXPECT_EQ(Cache::recipeSignature(c.recipe), QLatin1String(c.signature));
}

TEST(AIBakeDiskCacheSignature, UsesAPointWhateverTheLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // Three separate settings can change the decimal sign: the C++ global locale, Qt's default and
    // the C locale. All are switched here. The locale object owns the new facet and deletes it
    // with its last copy.
    const std::locale previousGlobal = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const QLocale previousQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // call.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // only where that locale is installed

    Cache::Recipe r;
    r.denoiseBakeStrength = 3.25;
    r.esrganBlend = 0.55;
    const QString signature = Cache::recipeSignature(r);

    // The settings are restored before the check, so the rest of the process gets them back
    // whatever the result is.
    std::setlocale(LC_ALL, previousC.c_str());
    QLocale::setDefault(previousQt);
    std::locale::global(previousGlobal);
    // The strength is written even though the denoise bake is off: 3.25 becomes 3.2500 and 0.55
    // becomes 0.5500.
    EXPECT_EQ(signature, QStringLiteral("0|3.2500|0||0|||1|0|0.5500|"));
}

TEST(AIBakeDiskCacheKeys, DigestTextIsLowercaseHex) {
    // The SHA-256 of "abc" is a published test value whose first byte is 0xba, so it checks the
    // digest as well as the two-digit lower-case form.
    const QByteArray digest = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
    const QStringList bytes = sha256HexByteStrings(digest);
    ASSERT_EQ(bytes.size(), 32);
    EXPECT_EQ(bytes.first(), QStringLiteral("ba"));
    // The result is the digest of the text exactly as given, so pathHash does not make a path
    // absolute or tidy it. Other tests here pass it the result of standardizedPath first.
    EXPECT_EQ(Cache::pathHash(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(AIBakeDiskCacheTest, KeyFollowsTheStandardisedPathDateAndSize) {
    const QString photo = makePhoto(QStringLiteral("photo.jpg"));
    // The folder really exists, so the detour through "sub/.." below is a valid path to the same
    // photo as well as a matter of text.
    QDir(env.root()).mkdir(QStringLiteral("sub"));
    const Cache::Recipe r;
    const auto k = Cache::cacheKey(photo, r);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->size(), 64);
    EXPECT_EQ(Cache::cacheKey(env.root() + QStringLiteral("/./sub/../photo.jpg"), r), k);

    // Only the nanoseconds change: the key still changes.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(photo).constData(), &st), 0);
    // The access time is passed back unchanged, so only the modification time differs afterwards.
    timespec times[2] = {st.st_atim, st.st_mtim};
    // utimensat accepts nanoseconds only below 1,000,000,000, so the sum wraps: 999,999,800 + 500
    // gives 300. The seconds stay the same, so a key built from whole seconds would not notice the
    // change.
    times[1].tv_nsec = (times[1].tv_nsec + 500) % 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), times, 0), 0);
    EXPECT_NE(Cache::cacheKey(photo, r), k);

    // The content grows from 11 to 19 bytes. The write also renews the date, so this step changes
    // both inputs at once.
    ASSERT_TRUE(test::writeFile(photo, "photo bytes, longer"));
    EXPECT_NE(Cache::cacheKey(photo, r), k);
    // A missing file still has a key (date and size read as 0).
    EXPECT_TRUE(Cache::cacheKey(env.root() + QStringLiteral("/gone.jpg"), r).has_value());
}

// ---- Recipe files ---------------------------------------------------------------

TEST(AIBakeDiskCacheRecipe, ReadsDefaultsAndRejectsWrongTypes) {
    // Enough keys for a successful read; the fields left out take the defaults checked below. The
    // strength is a whole number here, which is accepted for a field that holds a real number.
    const QJsonObject required{{"includeDenoiseBake", false},
                               {"denoiseBakeStrength", 0},
                               {"includeFaceRestore", true},
                               {"faceModeRaw", "protect"},
                               {"selectedFaceModelRaw", "gfpgan13"},
                               {"restoreScaleChoice", 2},
                               {"useRealESRGAN", true},
                               {"esrganBlend", 0.7},
                               {"disabledFacesFingerprint", ""},
                               {"faceRestoreApplied", false},
                               {"denoiseBakeApplied", false},
                               {"superResScale", 2}};
    // Works on a copy, so cases do not affect each other. Inserting an existing key replaces its
    // value, which turns a good field into a bad one.
    const auto with = [&](const char* key, QJsonValue value) {
        QJsonObject o = required;
        o.insert(QLatin1String(key), value);
        return QJsonDocument(o).toJson();
    };
    const auto without = [&](const char* key) {
        QJsonObject o = required;
        o.remove(QLatin1String(key));
        return QJsonDocument(o).toJson();
    };

    // Records without the optional keys must still read, so each missing key has a fixed default.
    // Changing one of these would change the meaning of records already written without it.
    const auto minimal = Cache::decodeRecipe(QJsonDocument(required).toJson());
    ASSERT_TRUE(minimal.has_value());
    EXPECT_EQ(minimal->deblurRegionModeRaw, QStringLiteral("full"));
    EXPECT_EQ(minimal->inpaintEdgeSoftness, 0.2);
    EXPECT_EQ(minimal->denoiseBakeMethod, Cache::DenoiseBakeMethod::neural);
    EXPECT_EQ(minimal->selectedDeblurModelRaw, QStringLiteral("gopro"));
    EXPECT_FALSE(minimal->includeDeblurBake || minimal->deblurBakeApplied || minimal->inpaintApplied ||
                 minimal->colorizeApplied);
    EXPECT_EQ(minimal->inpaintMaskFingerprint, QString());
    EXPECT_EQ(minimal->restoreScaleChoice, 2);

    EXPECT_EQ(Cache::decodeRecipe(with("denoiseBakeMethod", "wavelet"))->denoiseBakeMethod,
              Cache::DenoiseBakeMethod::wavelet);
    // An unknown method name falls back to neural, whereas a value of the wrong type, such as the
    // number 3 further down, makes the whole read fail.
    EXPECT_EQ(Cache::decodeRecipe(with("denoiseBakeMethod", "sparkle"))->denoiseBakeMethod,
              Cache::DenoiseBakeMethod::neural);
    EXPECT_TRUE(Cache::decodeRecipe(with("dustScratchStrength", 4.5)).has_value());  // legacy keys are read and dropped
    EXPECT_TRUE(Cache::decodeRecipe(with("includeDustScratchClean", true)).has_value());

    // Each input breaks one thing, and the error must name the key at fault. Legacy keys are
    // type-checked even though their values are dropped, and 2.5 is refused for a whole-number
    // field, not cut to 2. The last two inputs are not JSON objects, so no key can be named.
    const struct {
        QByteArray json;
        const char* key;  // the key the error names
    } unreadable[] = {
        {with("dustScratchStrength", "4"), "dustScratchStrength"},
        {with("includeDustScratchClean", 1), "includeDustScratchClean"},
        {with("deblurBakeStrength", true), "deblurBakeStrength"},
        {with("dustScratchApplied", "yes"), "dustScratchApplied"},
        {with("restoreScaleChoice", 2.5), "restoreScaleChoice"},
        {with("superResScale", "2"), "superResScale"},
        {with("denoiseBakeMethod", 3), "denoiseBakeMethod"},
        {with("deblurRegionModeRaw", false), "deblurRegionModeRaw"},
        {without("esrganBlend"), "esrganBlend"},
        {without("faceModeRaw"), "faceModeRaw"},
        {"[]", ""},
        {"not json", ""},
    };
    for (const auto& c : unreadable) {
        const auto decoded = Cache::decodeRecipe(c.json);
        // Stops at the first input that is accepted, because error() may only be used when there
        // is no value.
        ASSERT_FALSE(decoded.has_value()) << c.json.constData();
        EXPECT_EQ(decoded.error().key, QLatin1String(c.key));
    }
}

TEST(AIBakeDiskCacheRecipe, WritesCurrentKeysOnlyAndRoundTrips) {
    Cache::Recipe r = restoreRecipe();
    // The method is left out here, and a reader takes a missing method as neural, so the round
    // trip still gives an equal recipe.
    const QJsonObject plain = QJsonDocument::fromJson(Cache::encodeRecipe(r).value()).object();
    EXPECT_EQ(plain.size(), 20);
    EXPECT_FALSE(plain.contains(QStringLiteral("denoiseBakeMethod")));
    EXPECT_EQ(Cache::decodeRecipe(Cache::encodeRecipe(r).value()).value(), r);

    r.includeDenoiseBake = true;
    r.denoiseBakeMethod = Cache::DenoiseBakeMethod::wavelet;
    r.inpaintApplied = true;
    r.inpaintMaskFingerprint = QStringLiteral("ff");
    r.deblurRegionModeRaw = QStringLiteral("background");
    const QJsonObject full = QJsonDocument::fromJson(Cache::encodeRecipe(r).value()).object();
    // One key more than before, namely the method. The inpaint and deblur values changed above do
    // not add to the count.
    EXPECT_EQ(full.size(), 21);
    EXPECT_EQ(full.value(QStringLiteral("denoiseBakeMethod")).toString(), QStringLiteral("wavelet"));
    EXPECT_EQ(Cache::decodeRecipe(Cache::encodeRecipe(r).value()).value(), r);

    // JSON has no form for NaN, so encoding must fail and not write a record that could not be
    // read back as the same recipe.
    r.esrganBlend = std::nan("");
    EXPECT_FALSE(Cache::encodeRecipe(r).has_value());
}

// ---- Store and lookup ---------------------------------------------------------

TEST_F(AIBakeDiskCacheTest, StoresJpegWithoutMetadataAndLooksItUp) {
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    const Bitmap image = gradient(96, 64);
    const Cache::Recipe r = restoreRecipe();
    // Nothing has been stored yet, so the later hit can only come from the store below.
    EXPECT_FALSE(Cache::lookup(photo, r).has_value());
    Cache::store(image, photo, r);

    const QString k = *Cache::cacheKey(photo, r);
    // The name ends in ".png" but the content is JPEG, as the leading bytes FF D8 FF show; the
    // name does not tell the format.
    const QByteArray jpeg = test::readFile(folder() + QLatin1Char('/') + k + QStringLiteral(".png"));
    ASSERT_GE(jpeg.size(), 4);
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    EXPECT_FALSE(jpeg.contains("Exif"));
    // Masks out the read rights of group and others and expects nothing left, so only the owner
    // can list the folder.
    EXPECT_EQ(QFileInfo(folder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    const auto hit = Cache::lookup(photo, r);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->recipe, r);
    ASSERT_EQ(hit->image.width(), 96);
    ASSERT_EQ(hit->image.height(), 64);
    // JPEG loses detail, so the pixels are not compared for equality; no channel may be off by
    // more than 12 of 255.
    EXPECT_LE(maxChannelError(hit->image, image), 12);

    Cache::Recipe other = r;
    other.colorizeApplied = true;
    EXPECT_FALSE(Cache::lookup(photo, other).has_value());
    // The second photo has the same bytes under another name and still misses: the key depends on
    // the path, not on the photo's content.
    EXPECT_FALSE(Cache::lookup(makePhoto(QStringLiteral("b.jpg")), r).has_value());
}

// Entries stored by earlier versions hold the JPEG of another encoder (no restart
// markers, other tables): they still read, through the same decoders.
TEST_F(AIBakeDiskCacheTest, AnImageFromAnotherJpegEncoderStillReads) {
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    const Bitmap image = gradient(96, 64);
    const Cache::Recipe r = restoreRecipe();
    Cache::store(image, photo, r);
    const QString k = *Cache::cacheKey(photo, r);

    QByteArray foreign;
    {
        // This QImage only refers to the bitmap's pixels, so the bitmap must outlive it. The row
        // length is passed explicitly, since Qt would otherwise assume its own alignment.
        const QImage view(image.bits(), image.width(), image.height(), int(image.bytesPerRow()),
                          QImage::Format_RGBA8888);
        QBuffer buffer(&foreign);
        buffer.open(QIODevice::WriteOnly);
        // JPEG has no alpha channel, so the picture is reduced to RGB before it is encoded.
        ASSERT_TRUE(view.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPG", 92));
    }
    ASSERT_TRUE(foreign.startsWith("\xFF\xD8\xFF"));
    ASSERT_TRUE(test::writeFile(folder() + QLatin1Char('/') + k + QStringLiteral(".png"), foreign));
    const QString recipeFile = folder() + QLatin1Char('/') + k + QStringLiteral(".json");
    QJsonObject record = QJsonDocument::fromJson(test::readFile(recipeFile)).object();
    // The record describes its image by size and digest. Both are brought in line with the new
    // bytes, because an entry whose record and image disagree is not a valid pair.
    record[QStringLiteral("imageByteCount")] = foreign.size();
    record[QStringLiteral("imageSHA256")] =
        QString::fromLatin1(QCryptographicHash::hash(foreign, QCryptographicHash::Sha256).toHex());
    ASSERT_TRUE(test::writeFile(recipeFile, QJsonDocument(record).toJson(QJsonDocument::Compact)));

    const auto hit = Cache::lookup(photo, r);
    ASSERT_TRUE(hit.has_value());
    ASSERT_EQ(hit->image.width(), 96);
    ASSERT_EQ(hit->image.height(), 64);
    EXPECT_LE(maxChannelError(hit->image, image), 12);
}

TEST_F(AIBakeDiskCacheTest, FieldsOutsideTheSignatureShareAKeyAndComeBackStored) {
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    Cache::Recipe stored = restoreRecipe();
    stored.superResScale = 4;
    stored.faceRestoreApplied = true;
    stored.denoiseBakeApplied = true;
    const Cache::Recipe requested = restoreRecipe();
    // These three fields are not part of the key, so the two recipes lead to the same entry and
    // storing one replaces the other.
    EXPECT_EQ(Cache::cacheKey(photo, stored), Cache::cacheKey(photo, requested));

    Cache::store(gradient(8, 8), photo, stored);
    const auto hit = Cache::lookup(photo, requested);
    ASSERT_TRUE(hit.has_value());
    // The hit carries the recipe that was stored, not the one asked for. A caller that needs these
    // fields must read them from the hit.
    EXPECT_EQ(hit->recipe.superResScale, 4);
    EXPECT_TRUE(hit->recipe.faceRestoreApplied);
    EXPECT_TRUE(hit->recipe.denoiseBakeApplied);
}

TEST_F(AIBakeDiskCacheTest, DamagedEntryFilesAreMisses) {
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    const Cache::Recipe r = restoreRecipe();
    const QString k = *Cache::cacheKey(photo, r);
    const QString image = folder() + QLatin1Char('/') + k + QStringLiteral(".png");
    const QString recipe = folder() + QLatin1Char('/') + k + QStringLiteral(".json");

    // Each kind of damage starts with a new store under the same key, so a miss is due to that
    // damage and not to what an earlier lookup did to the entry.
    Cache::store(gradient(8, 8), photo, r);
    QJsonObject o = QJsonDocument::fromJson(test::readFile(recipe)).object();
    // A legacy key with text in place of a number makes the record unreadable, although its value
    // would have been dropped.
    o.insert(QStringLiteral("dustScratchStrength"), QStringLiteral("4"));
    ASSERT_TRUE(test::writeFile(recipe, QJsonDocument(o).toJson()));
    EXPECT_FALSE(Cache::lookup(photo, r).has_value());

    Cache::store(gradient(8, 8), photo, r);
    ASSERT_TRUE(test::writeFile(image, "not an image at all"));
    EXPECT_FALSE(Cache::lookup(photo, r).has_value());

    Cache::store(gradient(8, 8), photo, r);
    // With only the image left there is no record to check it against, so the entry must miss.
    QFile::remove(recipe);
    EXPECT_FALSE(Cache::lookup(photo, r).has_value());
}

TEST_F(AIBakeDiskCacheTest, AHitRecordsItsTimeAndTheBytesRead) {
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    const Cache::Recipe r = restoreRecipe();
    Cache::store(gradient(32, 32), photo, r);
    const QString k = *Cache::cacheKey(photo, r);
    const qint64 size = QFileInfo(folder() + QLatin1Char('/') + k + QStringLiteral(".png")).size();
    // Overwrites the row with a wrong size and a very old time but leaves the stored files, so
    // correct values afterwards can only come from the lookup.
    seedIndex({{k, 1, 1.0}}, /*withFiles=*/false);

    // Times are kept in seconds, so milliseconds are divided by 1000. The one second of slack
    // absorbs rounding.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 1;
    ASSERT_TRUE(Cache::lookup(photo, r).has_value());
    const QJsonArray entries = indexEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject e = entries[0].toObject();
    // The forged size of 1 is replaced by the real file size, so a lookup also corrects the figure
    // that trimming adds up.
    EXPECT_EQ(e.value(QStringLiteral("byteCount")).toInteger(), size);
    EXPECT_GE(e.value(QStringLiteral("lastAccess")).toDouble(), before);
    EXPECT_EQ(e.value(QStringLiteral("sourcePathHash")).toString(), Cache::pathHash(Cache::standardizedPath(photo)));
}

TEST_F(AIBakeDiskCacheTest, AFailedWriteLeavesTheIndexAlone) {
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    // Puts one good entry in the index first, so there is content that a failed store could spoil.
    Cache::store(gradient(8, 8), photo, Cache::Recipe{});
    const QByteArray indexBefore = test::readFile(indexPath());
    const Cache::Recipe r = restoreRecipe();
    const QString k = *Cache::cacheKey(photo, r);

    for (const char* failing : {".png", ".json"}) {  // the image is written as "<key>.png.next"
        // Returning false makes the write of that path fail. The index is let through even when
        // ".json" is meant to fail, so an index update made after a failed write would reach the
        // disk and show up below.
        setAtomicWriteHookForTesting([failing](const QString& path) {
            return !path.contains(QLatin1String(failing)) || path.endsWith(QLatin1String("index.json"));
        });
        Cache::store(gradient(8, 8), photo, r);
        // Removed before the checks, because the hook applies to every atomic write in the
        // process.
        setAtomicWriteHookForTesting(nullptr);
        EXPECT_EQ(test::readFile(indexPath()), indexBefore) << failing;
        // In the ".json" round the image write has already succeeded, so this also proves that an
        // image without its record does not appear under the entry's name.
        EXPECT_FALSE(hasFiles(k)) << failing;
    }
}

// ---- Invalidation and clearing ------------------------------------------------

TEST_F(AIBakeDiskCacheTest, InvalidateDropsEveryEntryOfThePathAcrossDates) {
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    const QString other = makePhoto(QStringLiteral("b.jpg"));
    const Cache::Recipe r = restoreRecipe();
    Cache::store(gradient(8, 8), photo, r);
    const QString oldKey = *Cache::cacheKey(photo, r);

    // UTIME_OMIT leaves the access time alone; only the modification time moves. The photo now has
    // another key, so the entry just stored can no longer be found by lookup.
    timespec times[2] = {{0, UTIME_OMIT}, {1718000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), times, 0), 0);
    EXPECT_FALSE(Cache::lookup(photo, r).has_value());
    Cache::store(gradient(8, 8), photo, Cache::Recipe{});
    Cache::store(gradient(8, 8), other, r);
    // Two entries belong to the photo, one from before the date change and one from after it, and
    // one belongs to the other photo.
    ASSERT_EQ(indexKeys().size(), 3);

    // The old key cannot be computed any more, so the entries have to be found by the path hash in
    // their rows. The extra "/./" shows that the path is standardised before it is hashed.
    Cache::invalidate(QFileInfo(photo).absolutePath() + QStringLiteral("/./a.jpg"));
    EXPECT_EQ(indexKeys(), QStringList{*Cache::cacheKey(other, r)});
    EXPECT_FALSE(hasFiles(oldKey));
    EXPECT_TRUE(Cache::lookup(other, r).has_value());

    // No match: a listing index is left as it is (not written again)...
    struct stat before {};
    struct stat after {};
    ::stat(QFile::encodeName(indexPath()).constData(), &before);
    Cache::invalidate(photo);
    ::stat(QFile::encodeName(indexPath()).constData(), &after);
    // An atomic write puts a new file in place of the old one, which gives another inode number.
    // The same number therefore means the index was not written.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // ...while a corrupt one is rebuilt from the entries on disk (none is orphaned).
    ASSERT_TRUE(test::writeFile(indexPath(), "{ corrupt"));
    Cache::invalidate(photo);
    EXPECT_EQ(indexKeys(), QStringList{*Cache::cacheKey(other, r)});
}

TEST_F(AIBakeDiskCacheTest, ClearAllStartsAfresh) {
    ASSERT_FALSE(QFileInfo::exists(folder()));
    // Must also work before the folder exists: it creates the folder and leaves an empty index in
    // it.
    Cache::clearAll();
    EXPECT_EQ(test::readFile(indexPath()), QByteArray(R"({"entries":[]})"));

    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    Cache::store(gradient(8, 8), photo, Cache::Recipe{});
    // A file that matches no entry name must go too, so clearing cannot be limited to the files
    // the index lists.
    ASSERT_TRUE(test::writeFile(folder() + QStringLiteral("/stray.bin"), "x"));
    Cache::clearAll();
    // Hidden files are included in the listing because temporaries have names that begin with a
    // dot.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("index.json")});
    EXPECT_FALSE(Cache::lookup(photo, Cache::Recipe{}).has_value());
}

TEST_F(AIBakeDiskCacheTest, ACorruptIndexReadsAsEmptyAndIsReplaced) {
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    ASSERT_TRUE(AppPaths::ensurePrivateDirectory(folder()).has_value());
    // Four ways to be unusable: text that does not parse, a row lacking its other fields,
    // "entries" that is not an array, and a top level that is not an object. The photo stays
    // untouched between rounds, so each store uses the same key and exactly one row may remain.
    for (const QByteArray& corrupt : {QByteArray("{ nope"), QByteArray(R"({"entries":[{"key":"x"}]})"),
                                      QByteArray(R"({"entries":{}})"), QByteArray("[]")}) {
        ASSERT_TRUE(test::writeFile(indexPath(), corrupt));
        Cache::store(gradient(8, 8), photo, Cache::Recipe{});
        EXPECT_EQ(indexKeys(), QStringList{*Cache::cacheKey(photo, Cache::Recipe{})}) << corrupt.constData();
    }
}

// ---- Size limit and eviction --------------------------------------------------

TEST_F(AIBakeDiskCacheTest, LimitComesFromTheSetting) {
    // Only 50, 100, 250 and 500 are accepted, in units of 1,048,576 bytes, so 500 gives
    // 524,288,000. Anything else means 100: 75 is not rounded to a neighbour and 50.5 is not cut
    // to 50.
    const struct {
        QVariant setting;
        qint64 bytes;
    } cases[] = {
        {QVariant(), 100 * MB}, {50, 50 * MB},    {100, 100 * MB},
        {250, 250 * MB},        {500, 524288000}, {75, 100 * MB},
        {0, 100 * MB},          {-50, 100 * MB},  {QStringLiteral("abc"), 100 * MB},
        {50.5, 100 * MB},
    };
    for (const auto& c : cases) {
        // An invalid QVariant stands for a setting that was never made, so the value is removed
        // and not stored.
        if (c.setting.isValid())
            UserDefaults::standard().set(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"), c.setting);
        else
            UserDefaults::standard().remove(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"));
        EXPECT_EQ(Cache::maxCacheBytes(), c.bytes) << c.setting.toString().toStdString();
    }
}

TEST_F(AIBakeDiskCacheTest, TrimmingEvictsOldestFirstDownToTheLimit) {
    UserDefaults::standard().set(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"), 50);

    // The rows add up to 55 MB. Dropping the one with the oldest time leaves 35 MB, so one
    // eviction is enough. They are listed out of order to show that time decides, not position.
    seedIndex({{key('c'), 15 * MB, 3.0}, {key('a'), 20 * MB, 1.0}, {key('b'), 20 * MB, 2.0}});
    Cache::trimToLimit();
    EXPECT_EQ(indexKeys(), (QStringList{key('b'), key('c')}));  // sorted by last access
    EXPECT_FALSE(hasFiles(key('a')));
    EXPECT_TRUE(hasFiles(key('b')) && hasFiles(key('c')));

    // 20 + 20 + 10 is exactly 50 MB: the limit itself still fits, and only a larger total causes
    // eviction.
    seedIndex({{key('a'), 20 * MB, 1.0}, {key('b'), 20 * MB, 2.0}, {key('c'), 10 * MB, 3.0}});
    const QByteArray exactly = test::readFile(indexPath());
    Cache::trimToLimit();
    EXPECT_EQ(test::readFile(indexPath()), exactly);  // not even rewritten
    EXPECT_TRUE(hasFiles(key('a')));

    // One entry over the limit on its own takes everything with it.
    seedIndex({{key('a'), 1 * MB, 1.0}});
    // Adds a row of 60 MB with a newer time than the seeded one. Evicting the older entry first
    // still leaves 60 MB, which is over 50, so the new one has to go as well.
    Cache::touchIndexEntry(key('d'), key('0'), 60 * MB);
    Cache::trimToLimit();
    EXPECT_EQ(test::readFile(indexPath()), QByteArray(R"({"entries":[]})"));
    EXPECT_FALSE(hasFiles(key('a')));
}

TEST_F(AIBakeDiskCacheTest, StoreTrimsButALookupDoesNot) {
    UserDefaults::standard().set(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"), 50);
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    // The two rows fill the 50 MB exactly, so even a tiny new image exceeds the limit and pushes
    // out the oldest.
    seedIndex({{key('a'), 30 * MB, 1.0}, {key('b'), 20 * MB, 2.0}});
    Cache::store(gradient(8, 8), photo, Cache::Recipe{});
    const QString k = *Cache::cacheKey(photo, Cache::Recipe{});
    EXPECT_EQ(indexKeys(), (QStringList{key('b'), k}));

    // The total is now 100 bytes over the limit. The lookup updates its own row but leaves the
    // other two, so a read does not evict anything.
    seedIndex({{key('a'), 30 * MB, 1.0}, {key('b'), 20 * MB, 2.0}, {k, 100, 3.0}}, /*withFiles=*/false);
    ASSERT_TRUE(Cache::lookup(photo, Cache::Recipe{}).has_value());
    EXPECT_EQ(indexKeys().size(), 3);
}

// ---- Hostile index and concurrency --------------------------------------------

TEST_F(AIBakeDiskCacheTest, IndexKeysNeverNameFilesOutsideTheFolder) {
    UserDefaults::standard().set(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"), 50);
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    const QString victim = makePhoto(QStringLiteral("victim"), "precious");
    // The cache adds ".png" and ".json" to a key to get file names, so files with those endings
    // are what a misused key would hit; the bare name is checked as well.
    ASSERT_TRUE(test::writeFile(victim + QStringLiteral(".png"), "precious"));
    ASSERT_TRUE(test::writeFile(victim + QStringLiteral(".json"), "precious"));
    // The first key climbs out of the folder, the second is an absolute path, and the third has
    // the right length but upper-case letters.
    const QString traversal = QStringLiteral("../../../../victim");
    const QString upper = key('A');
    const QString hash = Cache::pathHash(Cache::standardizedPath(photo));

    ASSERT_TRUE(AppPaths::ensurePrivateDirectory(folder()).has_value());
    QJsonArray array;
    for (const QString& k : {traversal, victim, upper}) {
        // The time of 0 and the 900 MB make these rows the first choice for eviction, and the
        // photo's own hash makes invalidation select them. Both ways of deleting files are thus
        // aimed at the outside names.
        array.append(QJsonObject{{QStringLiteral("key"), k},
                                 {QStringLiteral("sourcePathHash"), hash},
                                 {QStringLiteral("lastAccess"), 0.0},
                                 {QStringLiteral("byteCount"), 900 * MB}});
    }
    ASSERT_TRUE(test::writeFile(indexPath(), QJsonDocument(QJsonObject{{QStringLiteral("entries"), array}}).toJson()));
    Cache::store(gradient(8, 8), photo, Cache::Recipe{});  // trims
    Cache::invalidate(photo);                              // matches every hash
    Cache::clearAll();

    EXPECT_EQ(test::readFile(victim + QStringLiteral(".png")), "precious");
    EXPECT_EQ(test::readFile(victim + QStringLiteral(".json")), "precious");
    EXPECT_EQ(test::readFile(victim), "precious");
}

TEST_F(AIBakeDiskCacheTest, ConcurrentOperationsKeepIndexAndFilesInStep) {
    QStringList photos;
    // Each photo has its own length, from 10 to 17 bytes. With two recipes there are only 16 keys,
    // so the threads often work on the same entry.
    for (int i = 0; i < 8; ++i) photos << makePhoto(QStringLiteral("p%1.jpg").arg(i), QByteArray(10 + i, 'x'));
    std::vector<Cache::Recipe> recipes(2, restoreRecipe());
    recipes[1].colorizeApplied = true;
    const Bitmap image = gradient(16, 16);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Fixed seeds give each thread the same series of operations in every run; only the
            // way the threads interleave varies.
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            for (int i = 0; i < 200; ++i) {
                const QString& photo = photos[static_cast<int>(random() % 8)];
                const Cache::Recipe& recipe = recipes[random() % 2];
                // Half the operations store, a quarter look up and a quarter invalidate. Lookup
                // results are ignored, since another thread may have removed the entry.
                switch (random() % 4) {
                    case 0:
                    case 1:
                        Cache::store(image, photo, recipe);
                        break;
                    case 2:
                        (void)Cache::lookup(photo, recipe);
                        break;
                    default:
                        Cache::invalidate(photo);
                        break;
                }
            }
        });
    }
    for (auto& t : threads) t.join();

    const auto document = QJsonDocument::fromJson(test::readFile(indexPath()));
    ASSERT_TRUE(document.isObject());
    const QStringList listed = indexKeys();
    // A set drops duplicates, so equal sizes mean that no key is listed twice.
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()).size(), listed.size());
    QSet<QString> onDisk;
    for (const QString& name : QDir(folder()).entryList({QStringLiteral("*.png")}, QDir::Files))
        onDisk.insert(name.chopped(4));
    // Equality checks both directions: no image without a row and no row without an image.
    // Removing the last 4 characters, ".png", gives the key.
    EXPECT_EQ(onDisk, QSet<QString>(listed.begin(), listed.end()));
    for (const QString& k : listed)
        EXPECT_TRUE(QFile::exists(folder() + QLatin1Char('/') + k + QStringLiteral(".json")));
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral(".*tmp*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// ---- Several running copies, crashes and leftovers ----------------------------

namespace {

// Must be the same text as in the registration below, since helpers are started by this name.
const QString kStoreHelper = QStringLiteral("aibake-store");

// The photo need not exist: a missing file still has a key, with date and size read as 0, so the
// parent and a helper arrive at the same one. Creating the file between two steps would change its
// key.
QString helperPhoto(const QString& root, int i) {
    return root + QStringLiteral("/photos/p%1.jpg").arg(i);
}

// Another running copy of the program. Arguments: the test root, "store" or "crash",
// the first photo number and the count. "store" stores (and looks up) one result per
// photo; "crash" dies between writing an entry's image and its recipe.
int storeHelper(const QStringList& arguments) {
    // The exit status tells the parent what happened: 2 for wrong arguments, 1 when a stored
    // result could not be looked up, 3 for the staged crash and 0 for success.
    if (arguments.size() != 4) return 2;
    const QString root = arguments[0];
    AppPaths::setTestRoot(root);
    // The process number in the name keeps two helpers from writing the same settings file. The
    // limit is set again below because this process uses its own settings.
    UserDefaults defaults(root + QStringLiteral("/helper-%1.json").arg(::getpid()));
    UserDefaults::setStandardForTesting(&defaults);
    defaults.set(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"), 50);
    const int first = arguments[2].toInt();
    const int count = arguments[3].toInt();
    if (arguments[1] == QLatin1String("crash")) {
        // Stops at the entry's own record, not at the index. _exit skips destructors and exit
        // handlers, so the temporary stays behind as it would after a kill; by then the new image
        // has already been written.
        setAtomicWriteHookForTesting([](const QString& path) {
            if (path.endsWith(QLatin1String(".json")) && !path.endsWith(QLatin1String("index.json"))) ::_exit(3);
            return true;
        });
    }
    int result = 0;
    for (int i = first; i < first + count; ++i) {
        const QString photo = helperPhoto(root, i);
        // The crash run uses seed 99, so its image clearly differs from the one the parent stored
        // with seed 0.
        Cache::store(gradient(24, 24, arguments[1] == QLatin1String("crash") ? 99 : i), photo, restoreRecipe());
        if (!Cache::lookup(photo, restoreRecipe())) result = 1;
    }
    // The settings object is local to this function, so it must be detached before it is
    // destroyed.
    UserDefaults::setStandardForTesting(nullptr);
    return result;
}
// Built during static initialisation, so the name is known before main runs.
const test::Helper kStoreHelperRegistration("aibake-store", storeHelper);

// The length test leaves out index.json, and the endings leave out temporaries and images still
// named ".png.next". Both files of an entry give the same key, so the set holds it once even if
// only one half is there.
QSet<QString> keysOnDisk(const QString& folder) {
    QSet<QString> keys;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (name.size() > 64 && (name.endsWith(QLatin1String(".png")) || name.endsWith(QLatin1String(".json"))))
            keys.insert(name.left(64));
    return keys;
}

QStringList temporariesIn(const QString& folder) {
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (isAtomicWriteTemporary(name)) found << name;
    return found;
}

}  // namespace

// Two processes storing at once: every entry on disk is in the index (none is lost
// to the other's index rewrite), so trimming sees it; the cache ends within its limit.
TEST_F(AIBakeDiskCacheTest, TwoProcessesStoringAtOnceKeepEveryEntryIndexedAndTrimmed) {
    UserDefaults::standard().set(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"), 50);
    // Old entries that fill the cache but for 8 KB: the stores must evict some.
    std::vector<std::tuple<QString, qint64, double>> old;
    // The first row claims 8,192 bytes less than 10 MB, which is the only free space. Adding the
    // character code to the time makes 'a' the oldest.
    for (char c : {'a', 'b', 'c', 'd', 'e'}) old.emplace_back(key(c), 10 * MB - (c == 'a' ? 8 * 1024 : 0), 1.0 + c);
    seedIndex(old);

    const int perHelper = 30;
    // The helpers take photos 0-29 and 30-59, so they share no key. A missing key later is thus an
    // index update lost between the processes, not an entry that was overwritten.
    const auto results = test::runHelpers(
        kStoreHelper, {{env.root(), QStringLiteral("store"), QStringLiteral("0"), QString::number(perHelper)},
                       {env.root(), QStringLiteral("store"), QString::number(perHelper), QString::number(perHelper)}});
    EXPECT_EQ(results, (std::vector<int>{0, 0}));

    const QStringList listed = indexKeys();
    const QSet<QString> listedSet(listed.begin(), listed.end());
    EXPECT_EQ(listedSet.size(), listed.size());
    const QSet<QString> onDisk = keysOnDisk(folder());
    // The two differences are tested separately so that a failure tells which side is wrong.
    EXPECT_EQ((onDisk - listedSet).size(), 0) << "entries on disk missing from the index";
    EXPECT_EQ((listedSet - onDisk).size(), 0) << "index entries without files";
    // The stored images are newer than the seeded rows, so trimming has to take the old ones and
    // leave all 60.
    for (int i = 0; i < 2 * perHelper; ++i)
        EXPECT_TRUE(listedSet.contains(*Cache::cacheKey(helperPhoto(env.root(), i), restoreRecipe()))) << i;
    qint64 total = 0;
    for (const auto& e : indexEntries()) total += e.toObject().value(QStringLiteral("byteCount")).toInteger();
    EXPECT_LE(total, Cache::maxCacheBytes());
    EXPECT_FALSE(hasFiles(key('a')));  // the oldest went
    EXPECT_TRUE(temporariesIn(folder()).isEmpty());
}

// A store killed between writing the image and the recipe leaves the new image
// beside the previous recipe (and the recipe's temporary): never a hit; the pair
// goes, and the next store clears the temporary.
TEST_F(AIBakeDiskCacheTest, AStoreKilledBetweenItsTwoWritesNeverGivesAWrongHit) {
    // Here the photo does exist, and it is written before the first store, so parent and helper
    // see the same date and size and use one key.
    QDir(env.root()).mkdir(QStringLiteral("photos"));
    const QString photo = helperPhoto(env.root(), 0);
    ASSERT_TRUE(test::writeFile(photo, "photo bytes"));
    Cache::store(gradient(24, 24, 0), photo, restoreRecipe());
    const QString k = *Cache::cacheKey(photo, restoreRecipe());
    const QByteArray oldImage = test::readFile(folder() + QLatin1Char('/') + k + QStringLiteral(".png"));
    ASSERT_TRUE(Cache::lookup(photo, restoreRecipe()).has_value());

    const auto results = test::runHelpers(
        kStoreHelper, {{env.root(), QStringLiteral("crash"), QStringLiteral("0"), QStringLiteral("1")}});
    // Status 3 proves that the helper stopped at the recipe write; any other value would make the
    // checks below meaningless.
    EXPECT_EQ(results, std::vector<int>{3});
    ASSERT_EQ(test::readFile(folder() + QLatin1Char('/') + k + QStringLiteral(".png")),
              oldImage);                           // the new image waits beside the entry
    ASSERT_EQ(temporariesIn(folder()).size(), 1);  // the recipe did not land

    // The previous entry is whole and still served; the pending image goes.
    const auto kept = Cache::lookup(photo, restoreRecipe());
    ASSERT_TRUE(kept.has_value());
    // The abandoned image has its red shifted by 99, far more than the 12 allowed, so this proves
    // that the earlier picture was served.
    EXPECT_LE(maxChannelError(kept->image, gradient(24, 24, 0)), 12);
    EXPECT_TRUE(indexKeys().contains(k));
    EXPECT_FALSE(QFile::exists(folder() + QLatin1Char('/') + k + QStringLiteral(".png.next")));

    // The store is for another photo, which shows that cleaning up is not tied to the key that
    // left the temporary.
    Cache::store(gradient(24, 24, 5), makePhoto(QStringLiteral("other.jpg")), restoreRecipe());
    EXPECT_TRUE(temporariesIn(folder()).isEmpty());
    // Another size than 24 by 24, so the hit cannot be mistaken for the earlier entry.
    Cache::store(gradient(32, 16), photo, restoreRecipe());
    const auto hit = Cache::lookup(photo, restoreRecipe());
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->image.width(), 32);
    EXPECT_LE(maxChannelError(hit->image, gradient(32, 16)), 12);
}

// Killed after the new record and before its image took the entry's place: the
// next lookup finishes the store (the record describes the pending image) instead
// of dropping the entry.
TEST_F(AIBakeDiskCacheTest, AStoreKilledBeforeItsImageTookItsPlaceIsFinished) {
    const QString photo = makePhoto(QStringLiteral("a.jpg"));
    Cache::store(gradient(24, 24, 0), photo, restoreRecipe());
    const QString k = *Cache::cacheKey(photo, restoreRecipe());
    const QString image = folder() + QLatin1Char('/') + k + QStringLiteral(".png");
    const QByteArray oldImage = test::readFile(image);
    // The second store uses the same key, so the record now describes the 32 by 16 image, while
    // the bytes of the 24 by 24 one are kept in oldImage.
    Cache::store(gradient(32, 16), photo, restoreRecipe());
    // The state such a kill leaves: the new record, the old image, the new one pending.
    ASSERT_TRUE(QFile::rename(image, image + QStringLiteral(".next")));
    ASSERT_TRUE(test::writeFile(image, oldImage));

    const auto hit = Cache::lookup(photo, restoreRecipe());
    ASSERT_TRUE(hit.has_value());
    // A width of 32 shows that the pending image was served; the old one would give 24. The check
    // for ".next" shows that it was moved into place and not merely read.
    EXPECT_EQ(hit->image.width(), 32);
    EXPECT_FALSE(QFile::exists(image + QStringLiteral(".next")));
    EXPECT_TRUE(indexKeys().contains(k));
}

// Entries a damaged or lost index no longer lists are taken back into it at the
// next operation, so they count against the limit and can be evicted.
TEST_F(AIBakeDiskCacheTest, EntriesADamagedIndexForgotAreIndexedAgain) {
    QStringList keys;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        const QString photo = makePhoto(QString::fromLatin1(name));
        Cache::store(gradient(8, 8), photo, Cache::Recipe{});
        keys << *Cache::cacheKey(photo, Cache::Recipe{});
    }
    // The empty array is only a marker for deleting the index file.
    for (const QByteArray& damage : {QByteArray("{ garbage"), QByteArray()}) {
        SCOPED_TRACE(damage.isEmpty() ? "lost" : "garbage");
        if (damage.isEmpty()) {
            ASSERT_TRUE(QFile::remove(indexPath()));
        } else {
            ASSERT_TRUE(test::writeFile(indexPath(), damage));
        }
        const QString photo = makePhoto(damage.isEmpty() ? QStringLiteral("e.jpg") : QStringLiteral("d.jpg"));
        Cache::store(gradient(8, 8), photo, Cache::Recipe{});
        // The list grows over both rounds, to four keys and then five, so the second round also
        // checks that entries recovered in the first are found again.
        keys << *Cache::cacheKey(photo, Cache::Recipe{});
        const QStringList listed = indexKeys();
        EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(keys.begin(), keys.end()));
    }
}

// What the first use in a process finds: entries another copy stored but the index
// lost are adopted (with their photo's path hash, so invalidation still finds them);
// incomplete unlisted files, index entries without an image and leftover
// temporaries are removed.
TEST_F(AIBakeDiskCacheTest, FirstUseAdoptsCompleteUnlistedEntriesAndRemovesTheRest) {
    // Stored by another process, so that the trim further down is the first operation this process
    // runs on these entries.
    EXPECT_EQ(test::runHelpers(kStoreHelper,
                               {{env.root(), QStringLiteral("store"), QStringLiteral("0"), QStringLiteral("3")}}),
              std::vector<int>{0});
    QStringList keys;
    for (int i = 0; i < 3; ++i) keys << *Cache::cacheKey(helperPhoto(env.root(), i), restoreRecipe());
    ASSERT_EQ(QSet<QString>(keys.begin(), keys.end()), keysOnDisk(folder()));

    // The index forgets the third entry and lists one whose files are gone.
    QJsonArray entries = indexEntries();
    // Runs backwards because removeAt moves the later rows down by one; going forwards would skip
    // the row after a removed one.
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        if (entries[i].toObject().value(QStringLiteral("key")).toString() == keys[2]) entries.removeAt(i);
    entries.append(QJsonObject{{QStringLiteral("key"), key('e')},
                               {QStringLiteral("sourcePathHash"), key('0')},
                               {QStringLiteral("lastAccess"), 1.0},
                               {QStringLiteral("byteCount"), 10}});
    ASSERT_TRUE(
        test::writeFile(indexPath(), QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson()));
    // An unlisted image without a recipe, an unlisted pair that does not match, a temporary.
    ASSERT_TRUE(test::writeFile(folder() + QLatin1Char('/') + key('b') + QStringLiteral(".png"), "img"));
    ASSERT_TRUE(test::writeFile(folder() + QLatin1Char('/') + key('c') + QStringLiteral(".png"), "img"));
    // Both files are present under one key, but the record is a copy of another entry's and
    // describes a different image. Having two files is therefore not enough to be adopted.
    ASSERT_TRUE(test::writeFile(folder() + QLatin1Char('/') + key('c') + QStringLiteral(".json"),
                                test::readFile(folder() + QLatin1Char('/') + keys[0] + QStringLiteral(".json"))));
    ASSERT_TRUE(
        test::writeFile(folder() + QStringLiteral("/.") + keys[1] + QStringLiteral(".png.quilltmp-abc"), "partial"));

    // The total is far below the limit, so nothing is evicted here; the changes come from the
    // clean-up on first use.
    Cache::trimToLimit();
    const QStringList listed = indexKeys();
    // The forgotten key is back and the row without files is gone, while the two rows that were
    // right are still there.
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(keys.begin(), keys.end()));
    EXPECT_EQ(keysOnDisk(folder()), QSet<QString>(keys.begin(), keys.end()));
    EXPECT_TRUE(temporariesIn(folder()).isEmpty());

    // Works only if the adopted row received the real path hash, since invalidation selects rows
    // by that hash.
    Cache::invalidate(helperPhoto(env.root(), 2));
    EXPECT_FALSE(indexKeys().contains(keys[2]));
    EXPECT_FALSE(hasFiles(keys[2]));
}
