/*
 * Checks how an edit document becomes JSON text and comes back, and how the files holding that
 * text are found, read, replaced and removed next to a photo. The plain tests build a document or
 * raw JSON with the helpers, pass it through encoded and decode, and compare the result or the key
 * named in the error. The SidecarFiles tests work in a real temporary folder with two possible
 * places for a sidecar, the hidden folder first and then beside the photo. They plant files, call
 * load, write or deleteSidecars, and look at what is left on disk. The fixture is new for each
 * test, but the atomic write hook lives outside it and must be cleared by the test that sets it.
 */
#include "Model/EditSidecarDocument.h"

#include "Platform/AtomicFile.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cmath>
#include <functional>
#include <limits>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object, so a bad
// input shows up as missing keys in the caller's checks.
QJsonObject obj(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

// The document the editor writes for an untouched photo.
EditSidecarDocument neutralDocument() {
    // Fields not set here keep their defaults. The face mode "protect" counts as no edit, so tests
    // can change one field from this state and see what that field alone does.
    EditSidecarDocument d;
    d.sourceFileName = QStringLiteral("a.jpg");
    d.restoreFaceModeRaw = QStringLiteral("protect");
    return d;
}

// The values are chosen to come back equal after a round trip: the date has whole seconds in UTC,
// the face list is not empty, and inpaintApplied and deblurBakeApplied are true. With either flag
// off, the fingerprint, softness or region that depends on it would not be written, and
// comparisons with this document would fail.
EditSidecarDocument editedDocument() {
    EditSidecarDocument d = neutralDocument();
    d.pixelWidth = 4000;
    d.pixelHeight = 3000;
    d.sourceModificationDate = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
    d.adjustments.exposure = 0.5;
    d.adjustments.lensBlur.amount = 0.3;
    d.profileID = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"));
    d.includeDenoiseBake = true;
    d.denoiseBakeStrength = 12;
    d.denoiseBakeMethod = DenoiseBakeMethod::wavelet;
    d.includeDeblurBake = true;
    d.selectedDeblurModelRaw = QStringLiteral("reds");
    d.restoreDeblurModeRaw = QStringLiteral("reds");
    d.includeFaceRestore = true;
    d.restoreFaceModeRaw = QStringLiteral("gfpgan14");
    d.selectedFaceModelRaw = QStringLiteral("gfpgan14");
    d.restoreScaleChoice = 2;
    d.esrganBlend = 0.55;
    d.disabledFaces = std::vector<SidecarDisabledFace>{{0.1, 0.2, 0.3, 0.4}};
    d.inpaintApplied = true;
    d.inpaintEdgeSoftness = 0.25;
    d.inpaintMaskFingerprint = QStringLiteral("ab12");
    d.colorizeApplied = true;
    d.deblurBakeApplied = true;
    d.deblurRegionModeRaw = QStringLiteral("subject");
    return d;
}

// An ASSERT cannot be used in a function that returns a value, so a failed encoding is recorded as
// a test failure and the caller goes on with empty bytes. The error is looked at only when there
// is one.
QByteArray encode(const EditSidecarDocument& d) {
    auto bytes = d.encoded();
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message.toStdString());
    return bytes.value_or(QByteArray{});
}

// The smallest file a reader accepts.
QByteArray minimalJson(const QByteArray& extra = {}) {
    // `extra` is pasted in before the closing brace, so it must begin with a comma. It may repeat
    // a key from above: the case with "restoreScaleChoice": 1.5 counts on the later value being
    // the one that is read.
    return R"({"schemaVersion": 1, "sourceFileName": "a.jpg", "adjustments": {}, "includeDenoiseBake": false,
              "includeFaceRestore": false, "restoreScaleChoice": 1, "useRealESRGAN": true, "esrganBlend": 0.7)" +
           extra + "}";
}

// The smallest file with one key's value replaced by `valueJson`.
QByteArray minimalJsonWith(const QString& key, const QByteArray& valueJson) {
    // The value is wrapped as an object, for example {"v": 7}, so that obj can parse a bare
    // number, null or boolean, and is then taken out again. Unlike `extra` in minimalJson, this
    // replaces the key and leaves no duplicate.
    QJsonObject o = obj(minimalJson());
    o[key] = obj("{\"v\": " + valueJson + "}")["v"];
    return QJsonDocument(o).toJson();
}

// Every object of the pretty-printed text lists its keys in ascending order.
bool keysSortedAtEveryLevel(const QByteArray& text) {
    // Matches a line that starts with a quoted name and a colon, so the check needs text with one
    // key per line; compact JSON would pass without being examined.
    static const QRegularExpression keyLine(QStringLiteral(R"re(^\s*"([^"]+)":)re"));
    // A stack with the last key seen in each object still open. An empty string means that no key
    // has been seen at that level yet.
    std::vector<QString> lastKey{QString()};
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const auto match = keyLine.match(line);
        if (match.hasMatch()) {
            // Equal keys fail as well, so a name written twice in one object is also caught.
            if (!lastKey.back().isEmpty() && match.captured(1) <= lastKey.back()) return false;
            lastKey.back() = match.captured(1);
        }
        // This comes after the comparison because a line such as "adjustments": { belongs to the
        // outer object: its key is compared there first, and only then does a new level start for
        // the keys inside.
        if (line.endsWith(QLatin1Char('{'))) lastKey.emplace_back();
        // Closing an object returns to the outer one's last key, so whatever follows "adjustments"
        // is compared with "adjustments" and not with the last slider inside it. The size check
        // keeps one entry on the stack, which back() needs.
        if (line.trimmed().startsWith(QLatin1Char('}')) && lastKey.size() > 1) lastKey.pop_back();
    }
    return true;
}

// Gives a test its own folder with one photo in it and the two paths where that photo's sidecar
// may be. Tests write to these paths directly to set up a state that the class under test did not
// produce itself.
class SidecarFiles : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialized from it, and members are
    // initialized in the order of their declaration.
    test::TempDir dir;
    QString photo = dir.file(QStringLiteral("a.jpg"));
    QString primary = dir.file(QStringLiteral(".Quillmarrow/a.jpg.json"));
    QString legacy = dir.file(QStringLiteral("a.jpg.quillmarrow.json"));

    // The bytes are no image, so the sidecar functions have to manage without decoding the photo.
    void SetUp() override { put(photo, "not really a photo"); }

    static void put(const QString& path, const QByteArray& bytes) {
        // Missing parent folders are created first, which is how a put to `primary` also makes the
        // hidden folder. An existing file is truncated. If opening fails, the ASSERT leaves only
        // this helper and the calling test continues.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray contents(const QString& path) {
        QFile f(path);
        // A missing file and an empty one both give empty bytes, so callers compare with text that
        // is not empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // QFileInfo::exists follows links and says no for a link whose target is gone; the second test
    // counts the link itself as present.
    static bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }
};

}  // namespace

TEST(EditSidecarDocument, RoundTripThroughText) {
    const EditSidecarDocument d = editedDocument();
    // decode returns either a document or an error, so the ASSERT that follows has to come before
    // the result is dereferenced.
    const auto decoded = EditSidecarDocument::decode(encode(d));
    ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
    EXPECT_EQ(*decoded, d);

    // Fractions of a second are not kept.
    EditSidecarDocument fine = d;
    // 10:20:30.250 is written as 10:20:30, so what comes back equals the date in `d` and not the
    // one in `fine`.
    fine.sourceModificationDate = d.sourceModificationDate->addMSecs(250);
    EXPECT_EQ(EditSidecarDocument::decode(encode(fine)).value().sourceModificationDate, d.sourceModificationDate);
}

TEST(EditSidecarDocument, StoredForm) {
    // Looks at the text itself, because a change of format made in both the writer and the reader
    // would still pass a round trip.
    const QByteArray text = encode(editedDocument());
    EXPECT_TRUE(keysSortedAtEveryLevel(text)) << text.toStdString();
    EXPECT_TRUE(text.contains(R"("sourceModificationDate": "2024-05-01T10:20:30Z")")) << text.toStdString();
    // The id was built from lower-case text; the stored form is upper case and has no braces.
    EXPECT_TRUE(text.contains(R"("profileID": "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F")"));
    EXPECT_TRUE(text.contains(R"("denoiseBakeMethod": "wavelet")"));
    EXPECT_TRUE(text.contains("\n    \"adjustments\": {"));  // pretty-printed

    // A date with an offset is stored in UTC.
    EditSidecarDocument d = neutralDocument();
    // The offset is 7200 seconds, or two hours, so 12:20:30 local time becomes 10:20:30 in UTC.
    d.sourceModificationDate = QDateTime(QDate(2024, 5, 1), QTime(12, 20, 30), Qt::OffsetFromUTC, 7200);
    EXPECT_TRUE(encode(d).contains(R"("sourceModificationDate": "2024-05-01T10:20:30Z")"));
}

TEST(EditSidecarDocument, OptionalKeysWrittenOnlyWhenSet) {
    // Each case changes a neutral document and lists keys that must or must not appear. A flag
    // that is false is left out just like one that is absent, and dependent keys follow their
    // flag: fingerprint and softness need inpaintApplied to be true, the region needs
    // deblurBakeApplied. Within inpainting, softness is still left out when it has no value.
    const struct {
        const char* name;
        std::function<void(EditSidecarDocument&)> change;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"inpaint off, fingerprint set",
         [](auto& d) { d.inpaintApplied = false, d.inpaintMaskFingerprint = "f", d.inpaintEdgeSoftness = 0.3; },
         {},
         {"inpaintApplied", "inpaintMaskFingerprint", "inpaintEdgeSoftness"}},
        {"inpaint absent, fingerprint set",
         [](auto& d) { d.inpaintMaskFingerprint = "f"; },
         {},
         {"inpaintMaskFingerprint"}},
        {"inpaint on",
         [](auto& d) { d.inpaintApplied = true, d.inpaintMaskFingerprint = "f"; },
         {"inpaintApplied", "inpaintMaskFingerprint"},
         {"inpaintEdgeSoftness"}},
        {"deblur bake absent, region set",
         [](auto& d) { d.deblurRegionModeRaw = "subject"; },
         {},
         {"deblurRegionModeRaw"}},
        {"deblur bake off",
         [](auto& d) { d.deblurBakeApplied = false, d.deblurRegionModeRaw = "full"; },
         {},
         {"deblurBakeApplied", "deblurRegionModeRaw"}},
        {"colorize off", [](auto& d) { d.colorizeApplied = false; }, {}, {"colorizeApplied"}},
        {"no faces", [](auto& d) { d.disabledFaces = std::vector<SidecarDisabledFace>{}; }, {}, {"disabledFaces"}},
        {"nothing optional",
         [](auto&) {},
         {"schemaVersion", "sourceFileName", "adjustments", "includeDenoiseBake", "includeDeblurBake",
          "includeFaceRestore", "restoreScaleChoice", "useRealESRGAN", "esrganBlend"},
         {"pixelWidth", "pixelHeight", "sourceModificationDate", "profileID", "denoiseBakeStrength",
          "denoiseBakeMethod", "selectedDeblurModelRaw", "restoreDeblurModeRaw", "selectedFaceModelRaw"}},
    };
    for (const auto& c : cases) {
        EditSidecarDocument d = neutralDocument();
        d.adjustments.exposure = 1;  // not neutral, so it would be written
        c.change(d);
        const QJsonObject written = obj(encode(d));
        for (const QString& k : c.present) EXPECT_TRUE(written.contains(k)) << c.name << ": " << k.toStdString();
        for (const QString& k : c.absent) EXPECT_FALSE(written.contains(k)) << c.name << ": " << k.toStdString();
    }

    // An empty face list comes back absent, so the document read differs from the one written.
    EditSidecarDocument d = editedDocument();
    // An optional holding an empty list is not equal to an optional holding nothing, which is why
    // the two documents differ although neither turns a face off.
    d.disabledFaces = std::vector<SidecarDisabledFace>{};
    const auto back = EditSidecarDocument::decode(encode(d)).value();
    EXPECT_FALSE(back.disabledFaces.has_value());
    EXPECT_NE(back, d);
}

// Whole numbers in the file are 64-bit: a value past 2^31 reads and writes exactly.
TEST(EditSidecarDocument, IntegersAre64Bit) {
    // 2^31 is 2147483648, one more than a signed 32-bit integer can hold. The height below,
    // 8589934592, is 2^33 and so four times this value.
    constexpr qint64 big = qint64(1) << 31;
    QJsonObject o = obj(minimalJson(R"(, "pixelWidth": 2147483648, "pixelHeight": 8589934592)"));
    o[QStringLiteral("schemaVersion")] = big;
    o[QStringLiteral("restoreScaleChoice")] = big + 1;
    const auto d = EditSidecarDocument::decode(QJsonDocument(o).toJson());
    ASSERT_TRUE(d) << d.error().message().toStdString();
    EXPECT_EQ(d->schemaVersion, big);
    EXPECT_EQ(d->pixelWidth, big);
    EXPECT_EQ(d->pixelHeight, big * 4);
    EXPECT_EQ(d->restoreScaleChoice, big + 1);
    // The second pass covers the writer: the first decode read text that encoded did not produce.
    const auto again = EditSidecarDocument::decode(encode(*d));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *d);
}

TEST(EditSidecarDocument, Reading) {
    const auto read = [](const QByteArray& extra) { return EditSidecarDocument::decode(minimalJson(extra)); };
    const auto minimal = read({});
    ASSERT_TRUE(minimal) << minimal.error().message().toStdString();
    // minimalJson has no includeDeblurBake, so this shows that the key may be missing and then
    // reads as false, unlike includeDenoiseBake, which is in the smallest file.
    EXPECT_FALSE(minimal->includeDeblurBake);
    EXPECT_EQ(minimal->adjustments, EditAdjustments{});
    EXPECT_TRUE(minimal->isNeutral());
    // decode does not turn away an unfamiliar schema version; it reports the number and leaves the
    // rest to its caller.
    EXPECT_EQ(EditSidecarDocument::decode(minimalJsonWith("schemaVersion", "7")).value().schemaVersion, 7);

    // Input that must be accepted, appended to the smallest file. Unknown keys are ignored, an
    // unknown denoise method reads as absent, an unknown face mode is kept as text, and null for
    // an optional key means absent. An empty face list stays a present, empty list when read,
    // although the writer would leave it out. The date 12:20:30.75+02:00 loses its fraction and
    // its two hours and becomes 10:20:30 UTC.
    const struct {
        QByteArray extra;
        std::function<bool(const EditSidecarDocument&)> check;
    } readable[] = {
        {R"(, "includeDustScratchClean": true, "dustScratchStrength": 3, "deblurBakeStrength": 0.5)",
         [](auto& d) { return d == EditSidecarDocument::decode(minimalJson()).value(); }},
        {R"(, "denoiseBakeMethod": "median")", [](auto& d) { return !d.denoiseBakeMethod; }},
        {R"(, "denoiseBakeMethod": "neural")",
         [](auto& d) { return d.denoiseBakeMethod == DenoiseBakeMethod::neural; }},
        {R"(, "profileID": "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f")",
         [](auto& d) {
             // Ids are compared by value, so a lower-case id in the file equals the upper-case one
             // here.
             return d.profileID == QUuid::fromString(QStringLiteral("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"));
         }},
        {R"(, "sourceModificationDate": "2024-05-01T12:20:30.75+02:00")",
         [](auto& d) { return d.sourceModificationDate == QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC); }},
        {R"(, "disabledFaces": [], "restoreFaceModeRaw": "gfpgan99")",
         [](auto& d) { return d.disabledFaces && d.disabledFaces->empty() && d.restoreFaceModeRaw == "gfpgan99"; }},
        {R"(, "pixelWidth": null)", [](auto& d) { return !d.pixelWidth; }},
        {R"(, "futureKey": [1])", [](auto& d) { return d == EditSidecarDocument::decode(minimalJson()).value(); }},
    };
    for (const auto& c : readable) {
        const auto d = read(c.extra);
        ASSERT_TRUE(d) << c.extra.toStdString() << ": " << d.error().message().toStdString();
        EXPECT_TRUE(c.check(*d)) << c.extra.toStdString();
    }

    // Input that must be refused, with the path of the value at fault, such as
    // "disabledFaces[0].height" for a face without a height. The path is empty when the text as a
    // whole is not a JSON object. Some cases sit close to accepted ones: the denoise method may be
    // an unknown word but not a number, null is refused for the required esrganBlend, and
    // includeDustScratchClean must be a boolean even though its value has no effect on the
    // document.
    const struct {
        QByteArray json;
        QString key;
    } unreadable[] = {
        {R"({"schemaVersion": 1, "sourceFileName": "a.jpg", "adjustments": {}, "includeDenoiseBake": false,
             "includeFaceRestore": false, "restoreScaleChoice": 1, "useRealESRGAN": true})",
         "esrganBlend"},
        {R"({"schemaVersion": 1, "sourceFileName": "a.jpg", "includeDenoiseBake": false, "includeFaceRestore": false,
             "restoreScaleChoice": 1, "useRealESRGAN": true, "esrganBlend": 0.7})",
         "adjustments"},
        {minimalJson(R"(, "includeDustScratchClean": "yes")"), "includeDustScratchClean"},
        {minimalJson(R"(, "denoiseBakeMethod": 2)"), "denoiseBakeMethod"},
        {minimalJson(R"(, "profileID": "{6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f}")"), "profileID"},
        {minimalJson(R"(, "sourceModificationDate": "2024-05-01T10:20:30")"), "sourceModificationDate"},
        {minimalJson(R"(, "sourceModificationDate": "2024-02-30T10:20:30Z")"), "sourceModificationDate"},
        {minimalJson(R"(, "disabledFaces": [{"x": 0, "y": 0, "width": 1}])"), "disabledFaces[0].height"},
        {minimalJson(R"(, "disabledFaces": [3])"), "disabledFaces[0]"},
        {minimalJson(R"(, "restoreScaleChoice": 1.5)"), "restoreScaleChoice"},
        {minimalJson(R"(, "inpaintApplied": "true")"), "inpaintApplied"},
        {R"({"schemaVersion": 1, "sourceFileName": "a.jpg", "adjustments": {"look": "vivid"}, "includeDenoiseBake": false,
             "includeFaceRestore": false, "restoreScaleChoice": 1, "useRealESRGAN": true, "esrganBlend": 0.7})",
         "adjustments.look"},
        {minimalJsonWith("adjustments", "3"), "adjustments"},
        {minimalJsonWith("esrganBlend", "null"), "esrganBlend"},
        {minimalJsonWith("sourceFileName", "false"), "sourceFileName"},
        {minimalJson(R"(, "sourceModificationDate": 1714558830)"), "sourceModificationDate"},
        {"[1, 2]", ""},
        {"{\"schemaVersion\": 1,", ""},
    };
    for (const auto& c : unreadable) {
        const auto d = EditSidecarDocument::decode(c.json);
        ASSERT_FALSE(d) << c.json.toStdString();
        EXPECT_EQ(d.error().key, c.key) << c.json.toStdString();
    }
}

TEST(EditSidecarDocument, NeutralAndAIWork) {
    // The two answers are separate: a blend of 0.75 is an edit but needs no AI work, while a scale
    // of 2 is both. Blends of 0.7009 and 0.6991 are 0.0009 away from 0.7 and still neutral, but
    // 0.701 is not. NaN must count as an edit; since comparisons with NaN are false, a check that
    // asks only whether the difference is too large would take it for neutral.
    const struct {
        const char* name;
        std::function<void(EditSidecarDocument&)> change;
        bool neutral;
        bool needsAIWork;
    } cases[] = {
        {"untouched", [](auto&) {}, true, false},
        {"facts and profile do not count",
         [](auto& d) {
             // These values describe the source or belong to a step whose own flag is not set: a
             // denoise strength without includeDenoiseBake, a fingerprint without inpaintApplied,
             // a region without deblurBakeApplied. Alone they change nothing in the picture, so
             // they must not keep a sidecar alive.
             d.profileID = QUuid::createUuid(), d.pixelWidth = 10, d.denoiseBakeStrength = 5;
             d.denoiseBakeMethod = DenoiseBakeMethod::neural, d.selectedFaceModelRaw = "gfpgan12";
             d.inpaintMaskFingerprint = "x", d.deblurRegionModeRaw = "subject";
         },
         true, false},
        {"face mode off", [](auto& d) { d.restoreFaceModeRaw = "off"; }, true, false},
        {"face mode absent", [](auto& d) { d.restoreFaceModeRaw.reset(); }, true, false},
        {"face model", [](auto& d) { d.restoreFaceModeRaw = "gfpgan14"; }, false, false},
        {"deblur mode off", [](auto& d) { d.restoreDeblurModeRaw = "off"; }, true, false},
        {"deblur mode gopro", [](auto& d) { d.restoreDeblurModeRaw = "gopro"; }, false, false},
        {"no super resolution", [](auto& d) { d.useRealESRGAN = false; }, false, false},
        {"blend 0.75", [](auto& d) { d.esrganBlend = 0.75; }, false, false},
        {"blend 0.7009", [](auto& d) { d.esrganBlend = 0.7009; }, true, false},
        {"blend 0.6991", [](auto& d) { d.esrganBlend = 0.6991; }, true, false},
        {"blend 0.701", [](auto& d) { d.esrganBlend = 0.701; }, false, false},
        {"blend NaN", [](auto& d) { d.esrganBlend = std::nan(""); }, false, false},
        {"scale 2", [](auto& d) { d.restoreScaleChoice = 2; }, false, true},
        {"adjusted", [](auto& d) { d.adjustments.vignette = 0.2; }, false, false},
        {"empty face list", [](auto& d) { d.disabledFaces = std::vector<SidecarDisabledFace>{}; }, true, false},
        {"a face off",
         [](auto& d) {
             d.disabledFaces = std::vector<SidecarDisabledFace>{{0, 0, 1, 1}};
         },
         false, false},
        {"bakes flagged false",
         [](auto& d) { d.inpaintApplied = false, d.colorizeApplied = false, d.deblurBakeApplied = false; }, true,
         false},
        {"denoise bake", [](auto& d) { d.includeDenoiseBake = true; }, false, true},
        {"deblur bake", [](auto& d) { d.includeDeblurBake = true; }, false, true},
        {"face restore", [](auto& d) { d.includeFaceRestore = true; }, false, true},
        {"inpainted", [](auto& d) { d.inpaintApplied = true; }, false, true},
        {"colorized", [](auto& d) { d.colorizeApplied = true; }, false, true},
        {"deblur tool", [](auto& d) { d.deblurBakeApplied = true; }, false, true},
    };
    for (const auto& c : cases) {
        EditSidecarDocument d = neutralDocument();
        c.change(d);
        EXPECT_EQ(d.isNeutral(), c.neutral) << c.name;
        EXPECT_EQ(d.needsAIWork(), c.needsAIWork) << c.name;
    }
}

TEST(EditSidecarDocument, NumbersJsonCannotHoldFailTheEncoding) {
    EditSidecarDocument d = editedDocument();
    // JSON has no notation for infinity, and QJsonDocument would write null in its place. The
    // encoding therefore has to fail, and the message gives the full path so that the bad value
    // can be found among the adjustments.
    d.adjustments.lensBlur.flashFalloff = std::numeric_limits<double>::infinity();
    const auto bytes = d.encoded();
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, SidecarError::Kind::encodeFailed);
    EXPECT_TRUE(bytes.error().message.contains("adjustments.lensBlur.flashFalloff"));
}

TEST_F(SidecarFiles, Locations) {
    // The order carries meaning: the hidden folder comes first, and load prefers the first place
    // that gives a readable document.
    const auto urls = EditSidecarDocument::candidateURLs(photo);
    EXPECT_EQ(urls[0], primary);
    EXPECT_EQ(urls[1], legacy);
    // With no file in either place the answer is `none`, which is distinct from `unreadable`,
    // where something is there but cannot be used.
    EXPECT_EQ(EditSidecarDocument::load(photo).kind, SidecarReadResult::Kind::none);
}

TEST_F(SidecarFiles, WritingMovesTheSidecarIntoTheHiddenFolder) {
    put(legacy, encode(editedDocument()));
    EditSidecarDocument d = editedDocument();
    // Makes the new document differ from the one planted at `legacy`, so the load below shows
    // which of the two was read.
    d.adjustments.exposure = -1;
    const auto written = EditSidecarDocument::write(d, photo);
    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_EQ(*written, primary);
    // A copy left here would be out of date, and load would fall back to it as soon as the primary
    // file was lost or damaged.
    EXPECT_FALSE(exists(legacy));
    const SidecarReadResult read = EditSidecarDocument::load(photo);
    EXPECT_EQ(read.kind, SidecarReadResult::Kind::document);
    EXPECT_EQ(read.path, primary);
    EXPECT_EQ(read.document, d);
    EXPECT_TRUE(read.unreadable.empty());
}

TEST_F(SidecarFiles, NeutralWriteRemovesBothEvenWithAProfile) {
    put(primary, encode(editedDocument()));
    put(legacy, encode(editedDocument()));
    EditSidecarDocument d = neutralDocument();
    // A profile alone is not an edit, so the document stays neutral and is not worth a file.
    d.profileID = QUuid::createUuid();
    const auto written = EditSidecarDocument::write(d, photo);
    ASSERT_TRUE(written);
    // The result has two layers: the write succeeded, and the optional path inside it is empty
    // because no file was written.
    EXPECT_FALSE(written->has_value());
    EXPECT_FALSE(exists(primary));
    EXPECT_FALSE(exists(legacy));

    // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
    // types, and the braced list needs a single one.
    for (const auto change : {+[](EditSidecarDocument& e) { e.useRealESRGAN = false; },
                              +[](EditSidecarDocument& e) { e.esrganBlend = 0.75; }}) {
        EditSidecarDocument e = d;
        change(e);
        EXPECT_EQ(EditSidecarDocument::write(e, photo).value(), primary);
    }
}

TEST_F(SidecarFiles, HiddenFolderThatIsNoFolderIsNotUsed) {
    // A second folder holding a valid sidecar under the very name that would be looked up through
    // the link, so following the link would find something and be noticed.
    test::TempDir outside;
    const QString hidden = dir.file(QStringLiteral(".Quillmarrow"));
    const QString planted = outside.file(QStringLiteral("a.jpg.json"));
    put(planted, encode(editedDocument()));
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"plain file", [&] { put(hidden, "just a file"); }},
        {"link to another folder",
         [&] {
             // An ASSERT in this lambda returns only from the lambda, so a failed symlink is
             // reported but the loop body still runs.
             ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(hidden).constData()),
                       0);
         }},
    };
    for (const auto& c : cases) {
        // Clears what the previous case made; for a link this removes the link and leaves its
        // target alone. In the first round there is nothing to remove and the result is ignored.
        QFile::remove(hidden);
        c.make();
        // Nothing is read through it…
        EXPECT_EQ(EditSidecarDocument::load(photo).kind, SidecarReadResult::Kind::none) << c.name;
        // …written through it…
        EditSidecarDocument d = editedDocument();
        d.adjustments.exposure = 2;
        // The hidden folder cannot be used, so the document goes beside the photo instead of the
        // write failing.
        EXPECT_EQ(EditSidecarDocument::write(d, photo).value(), legacy) << c.name;
        EXPECT_EQ(EditSidecarDocument::load(photo).document, d) << c.name;
        // The planted file still decodes to the document it started with, without the exposure of
        // 2 that was just written.
        EXPECT_EQ(EditSidecarDocument::decode(contents(planted)).value(), editedDocument()) << c.name;
        // …or removed through it.
        EditSidecarDocument::deleteSidecars(photo);
        // Only the sidecar beside the photo goes. The planted file and the obstacle named like the
        // hidden folder both have to stay.
        EXPECT_FALSE(exists(legacy)) << c.name;
        EXPECT_TRUE(exists(planted)) << c.name;
        EXPECT_TRUE(exists(hidden)) << c.name;
    }
}

TEST_F(SidecarFiles, CorruptPrimaryFallsBackToLegacyAndIsKept) {
    // Cut off in the middle of an entry, so the text does not parse at all.
    const QByteArray corrupt = "{\"schemaVersion\": 1, \"sourceFileName\": ";
    put(primary, corrupt);
    EditSidecarDocument old = editedDocument();
    put(legacy, encode(old));

    const SidecarReadResult read = EditSidecarDocument::load(photo);
    // The damaged file does not turn the result into a failure: load goes on to the second place
    // and still lists what it had to pass over, so a caller can report both.
    EXPECT_EQ(read.kind, SidecarReadResult::Kind::document);
    EXPECT_EQ(read.path, legacy);
    EXPECT_EQ(read.document, old);
    ASSERT_EQ(read.unreadable.size(), 1u);
    EXPECT_EQ(read.unreadable[0].path, primary);
    EXPECT_EQ(read.unreadable[0].kind, SidecarError::Kind::decodeFailed);

    EditSidecarDocument next = old;
    next.adjustments.contrast = 0.1;
    ASSERT_EQ(EditSidecarDocument::write(next, photo).value(), primary);
    // The damaged file is renamed before its place is taken, with its bytes unchanged. The
    // readable legacy file gets no such copy, since its content has been superseded by the new
    // document.
    EXPECT_EQ(contents(primary + ".unreadable"), corrupt);
    EXPECT_EQ(EditSidecarDocument::load(photo).document, next);
    EXPECT_FALSE(exists(legacy));
}

TEST_F(SidecarFiles, UnreadableSidecarSurvivesANeutralWrite) {
    // A value this version does not know, as a newer version might write.
    QJsonObject newer = obj(encode(editedDocument()));
    // toObject returns a copy, so the changed adjustments have to be put back into `newer` below
    // or the edit would be lost.
    QJsonObject adjustments = newer["adjustments"].toObject();
    adjustments["look"] = "futureLook";
    newer["adjustments"] = adjustments;
    const QByteArray newerBytes = QJsonDocument(newer).toJson();
    put(legacy, newerBytes);
    // Takes the first backup name, which forces the next file moved aside to use another one.
    put(legacy + ".unreadable", "an earlier one");

    const SidecarReadResult read = EditSidecarDocument::load(photo);
    EXPECT_EQ(read.kind, SidecarReadResult::Kind::unreadable);
    ASSERT_EQ(read.unreadable.size(), 1u);
    EXPECT_EQ(read.unreadable[0].path, legacy);
    // decodeError is optional and must be checked before it is used on the next line.
    ASSERT_TRUE(read.unreadable[0].decodeError);
    EXPECT_EQ(read.unreadable[0].decodeError->key, "adjustments.look");

    ASSERT_TRUE(EditSidecarDocument::write(neutralDocument(), photo));
    // A neutral write leaves no sidecar, but a file that could not be read is renamed and not
    // deleted. The name ending in ".unreadable" is taken, so this one gets "-2" and the earlier
    // backup keeps its content.
    EXPECT_FALSE(exists(legacy));
    EXPECT_EQ(contents(legacy + ".unreadable"), "an earlier one");
    EXPECT_EQ(contents(legacy + ".unreadable-2"), newerBytes);

    // Renamed back by hand, it is what it was.
    ASSERT_TRUE(QFile::rename(legacy + ".unreadable-2", legacy));
    EXPECT_EQ(EditSidecarDocument::load(photo).unreadable.at(0).decodeError->key, "adjustments.look");
}

TEST_F(SidecarFiles, ThingsThatAreNotFilesAreUnreadableNotFollowed) {
    test::TempDir outside;
    const QString target = outside.file(QStringLiteral("elsewhere.json"));
    put(target, encode(editedDocument()));
    QDir().mkpath(primary);  // a folder where the sidecar should be
    // The link leads to a valid sidecar, so load can report a failure here only if it declines to
    // follow the link.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(legacy).constData()), 0);

    const SidecarReadResult read = EditSidecarDocument::load(photo);
    EXPECT_EQ(read.kind, SidecarReadResult::Kind::unreadable);
    ASSERT_EQ(read.unreadable.size(), 2u);
    // The kind is readFailed and not decodeFailed: the trouble lies with what is at the path,
    // before any JSON is considered.
    EXPECT_EQ(read.unreadable[0].kind, SidecarError::Kind::readFailed);
    EXPECT_EQ(read.unreadable[1].kind, SidecarError::Kind::readFailed);

    ASSERT_EQ(EditSidecarDocument::write(editedDocument(), photo).value(), primary);
    // The folder and the link are themselves renamed, so they are still a folder and a link under
    // the new names, and the file the link points to keeps its content.
    EXPECT_TRUE(QFileInfo(primary + ".unreadable").isDir());
    EXPECT_TRUE(QFileInfo(legacy + ".unreadable").isSymLink());
    EXPECT_EQ(EditSidecarDocument::decode(contents(target)).value(), editedDocument());

    // A FIFO named like a sidecar neither blocks the reader nor is removed.
    ASSERT_EQ(::mkfifo(QFile::encodeName(legacy).constData(), 0644), 0);
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a reader that
    // opened it that way would hang the test.
    EXPECT_EQ(EditSidecarDocument::load(photo).path, primary);
    ASSERT_TRUE(EditSidecarDocument::write(neutralDocument(), photo));
    EXPECT_FALSE(exists(primary));
    // The readable primary is deleted, while the FIFO is moved aside. The link from the step
    // before already holds ".unreadable", hence the "-2".
    EXPECT_TRUE(QFileInfo(legacy + ".unreadable-2").exists());
}

TEST_F(SidecarFiles, FailedWriteLeavesThePreviousFile) {
    const QByteArray previous = encode(editedDocument());
    put(primary, previous);
    EditSidecarDocument d = editedDocument();
    d.adjustments.exposure = 1.5;

    // Makes the atomic write fail on demand. The hook is cleared straight after the call and
    // before the first ASSERT, because an early return with it still set would make later tests
    // fail too.
    setAtomicWriteHookForTesting([](const QString&) { return false; });
    const auto written = EditSidecarDocument::write(d, photo);
    setAtomicWriteHookForTesting({});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, SidecarError::Kind::writeFailed);
    EXPECT_EQ(contents(primary), previous);

    // This failure comes from the encoding and not the disk, so the error kind differs, but the
    // file already there must again be left as it was.
    d.esrganBlend = std::nan("");
    const auto notEncoded = EditSidecarDocument::write(d, photo);
    ASSERT_FALSE(notEncoded);
    EXPECT_EQ(notEncoded.error().kind, SidecarError::Kind::encodeFailed);
    EXPECT_EQ(contents(primary), previous);
    // Temporaries have names that begin with a dot, so without QDir::Hidden a leftover would not
    // be listed and the check would pass regardless.
    EXPECT_EQ(QDir(dir.file(".Quillmarrow")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"a.jpg.json"});
}

// Crashes during sidecar writes leave temporaries in the hidden folder and beside
// the photos; the next sidecar write into that folder removes those old enough to
// belong to no running write, of any photo, and leaves other files alone.
TEST_F(SidecarFiles, LeftoverTemporariesAreRemovedByTheNextWrite) {
    // The names follow a pattern: a dot, the name of a sidecar, then ".quilltmp-" or ".tmp-" and a
    // suffix. The first two are in the hidden folder and the third is beside the photo, where
    // sidecar names end in ".quillmarrow.json".
    const QStringList stale{dir.file(".Quillmarrow/.b.jpg.json.quilltmp-2x"), dir.file(".Quillmarrow/.c.jpg.json.tmp-9"),
                            dir.file(".b.jpg.quillmarrow.json.quilltmp-7")};
    // Keeps its current modification time, as the temporary of a write still in progress would,
    // and so must not be removed.
    const QString fresh = dir.file(".Quillmarrow/.d.jpg.json.quilltmp-1");
    // Ends like a temporary, but "b.jpg.json" is not a sidecar name in this folder. It is made as
    // old as the others, so its name alone must spare it.
    const QString userFile = dir.file(".b.jpg.json.tmp-3");  // not a sidecar's
    for (const QString& path : stale + QStringList{fresh, userFile}) put(path, "partial");
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second sets the
    // modification time to 3600 seconds, or one hour, ago.
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    for (const QString& path : stale + QStringList{userFile})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);

    ASSERT_TRUE(EditSidecarDocument::write(editedDocument(), photo));
    EXPECT_FALSE(exists(stale[0]));
    EXPECT_FALSE(exists(stale[1]));
    EXPECT_TRUE(exists(fresh));
    EXPECT_TRUE(exists(stale[2]));  // beside the photo: cleared by the next write there

    // Removes the hidden folder with everything in it, including the fresh temporary, so that a
    // plain file can take its name and send the next write to the photo's own folder.
    QDir(dir.file(".Quillmarrow")).removeRecursively();
    put(dir.file(".Quillmarrow"), "not a folder");  // sidecars now go beside the photo
    ASSERT_TRUE(EditSidecarDocument::write(editedDocument(), photo));
    EXPECT_FALSE(exists(stale[2]));
    // The write has now cleaned the folder this file is in, so its survival here says more than it
    // would have after the first write.
    EXPECT_TRUE(exists(userFile));
}

TEST_F(SidecarFiles, ReadOnlyFolders) {
    // The superuser can write to a folder whatever its mode says, so the failures expected below
    // would not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const QByteArray previous = encode(editedDocument());
    EditSidecarDocument d = editedDocument();
    d.adjustments.exposure = 1.5;
    // Gives the write permission back however the test ends; without it the temporary folder could
    // not be emptied. The guard is a local, so it runs before the fixture's `dir` is destroyed.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(dir.file(".Quillmarrow"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // Creating, renaming and removing entries needs write permission on the folder itself. The
    // execute bit stays so that the files inside can still be reached and read.
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner;

    // Beside the photo, in a folder that cannot be written.
    put(legacy, previous);
    // Has to happen while the folder can still be written. With a file in the way, the only place
    // left for a sidecar is beside the photo.
    put(dir.file(".Quillmarrow"), "a file in the way");
    QFile::setPermissions(dir.path(), readOnly);
    EXPECT_FALSE(EditSidecarDocument::write(d, photo));
    EXPECT_EQ(contents(legacy), previous);

    // A sidecar in a hidden folder that cannot be written would hide one written beside the photo.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The file in the way must go before the put below, which needs to create a real folder of
    // that name.
    QFile::remove(dir.file(".Quillmarrow"));
    QFile::remove(legacy);
    put(primary, previous);
    QFile::setPermissions(dir.file(".Quillmarrow"), readOnly);
    // Falling back to the place beside the photo would look like success, but load takes the
    // primary first and would go on returning the old edit. The write has to fail instead.
    EXPECT_FALSE(EditSidecarDocument::write(d, photo));
    EXPECT_EQ(contents(primary), previous);
    EXPECT_FALSE(exists(legacy));
    // Nor can it be removed, so going back to an untouched photo is not saved either.
    EXPECT_FALSE(EditSidecarDocument::write(neutralDocument(), photo));
    EXPECT_EQ(contents(primary), previous);
}

// What a newer version of the same schema added survives this version's rewrite,
// at the top level and among the adjustments, wherever the old file was; a file of
// another schema version gives nothing, and a key this version writes is its own.
TEST_F(SidecarFiles, ARewriteKeepsWhatANewerVersionOfTheSameSchemaAdded) {
    // Holds one key the document type does not know, with an object as its value, and one it does
    // know, to tell the two treatments apart.
    const QByteArray extra = R"(, "futureFeature": {"level": 2}, "profileID": "0A000000-0000-4000-8000-00000000000A")";
    // Three rounds: schema 1 beside the photo, schema 1 in the hidden folder, and schema 2 in the
    // hidden folder. Only the schema 2 round expects the unknown keys to be dropped.
    for (const auto& [schema, where, kept] : {std::tuple{1, legacy, true}, std::tuple{1, primary, true},
                                             std::tuple{2, primary, false}}) {
        SCOPED_TRACE(testing::Message() << "schema " << schema << " " << where.toStdString());
        QJsonObject stored = obj(minimalJson(extra));
        stored["schemaVersion"] = schema;
        QJsonObject adjustments;
        adjustments["exposure"] = 0.5;
        adjustments["futureSlider"] = 3;
        // The luminance keys of files written before the colour mixer, here beside one.
        for (const char* key : {"selectiveRed", "selectiveGreen", "selectiveBlue", "selectiveYellow", "selectiveCyan",
                                "selectiveMagenta"})
            adjustments[key] = 0.25;
        // With the mixer present as well, the old keys are redundant. They are also not fields a
        // newer writer added, so the rewrite must not carry them along as it does futureSlider.
        adjustments["colorMixer"] = ColorMixer{}.toJson();
        stored["adjustments"] = adjustments;
        put(where, QJsonDocument(stored).toJson());
        const SidecarReadResult read = EditSidecarDocument::load(photo);
        ASSERT_EQ(read.kind, SidecarReadResult::Kind::document);
        // The document does not carry unknown keys, so futureFeature and futureSlider can reach
        // the new file only if write takes them from the file already on disk.
        EditSidecarDocument d = *read.document;
        d.adjustments.exposure = -1;
        d.profileID.reset();  // a key this version knows and now leaves out
        ASSERT_TRUE(EditSidecarDocument::write(d, photo));

        // Read from the primary path in all three rounds, because the write goes there even when
        // the stored file was beside the photo.
        const QJsonObject rewritten = obj(test::readFile(primary));
        EXPECT_EQ(rewritten.contains("futureFeature"), kept);
        EXPECT_EQ(rewritten["adjustments"].toObject().contains("futureSlider"), kept);
        if (kept) {
            EXPECT_EQ(rewritten["futureFeature"].toObject()["level"].toInt(), 2);
            EXPECT_EQ(rewritten["adjustments"].toObject()["futureSlider"].toInt(), 3);
        }
        // The old file still had an id. Copying over whatever the new text lacks would bring it
        // back and undo the reset, so only keys unknown to the document may be carried over.
        EXPECT_FALSE(rewritten.contains("profileID"));
        for (const QString& key : rewritten["adjustments"].toObject().keys())
            EXPECT_FALSE(key.startsWith(QLatin1String("selective"))) << key.toStdString();
        // The old file says 0.5 and the document says -1; for a key the document writes, its own
        // value wins.
        EXPECT_EQ(rewritten["adjustments"].toObject()["exposure"].toDouble(), -1.0);
        EXPECT_EQ(*EditSidecarDocument::load(photo).document, d);
        // The rounds share one fixture, so both places are emptied; otherwise the next round could
        // load or merge what this one left behind.
        QFile::remove(primary);
        QFile::remove(legacy);
    }
}
