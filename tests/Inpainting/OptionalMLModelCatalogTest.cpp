/*
 * Checks the catalogue of optional models: its entry values, titles, addresses and installed
 * check. Addresses and digests come from settings shared by the whole program, so the tests that
 * need certain values put them in through a scope object that restores the old ones. The installed
 * check runs on one-byte files in an isolated environment, so folders and file names decide it and
 * the content does not.
 */
#include "Inpainting/OptionalMLModelCatalog.h"
#include "Platform/AppPaths.h"
#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quill;
namespace Catalog = quill::OptionalMLModelCatalog;

namespace {

// The old settings are read before the constructor's body replaces them, and the destructor puts
// them back even when a failed ASSERT leaves the test early.
struct SettingsScope {
    explicit SettingsScope(const Catalog::Settings& s) : previous(Catalog::settings()) { Catalog::setSettings(s); }
    ~SettingsScope() { Catalog::setSettings(previous); }
    Catalog::Settings previous;
};

// A failed open ends only this helper, because ASSERT_TRUE returns from the function it stands in;
// the calling test goes on.
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

}  // namespace

TEST(OptionalMLModelCatalog, EntriesHaveTheExactValuesInOrder) {
    // The base ends in a slash and the digest is in capitals, so the checks also cover joining
    // without a double slash and lowering "ABCDEF" to "abcdef".
    SettingsScope scope({QStringLiteral("https://models.example.org/"), {{QStringLiteral("denoise"), QStringLiteral("ABCDEF")}}});
    struct Expected {
        const char* id;
        qint64 bytes;
        const char* archive;
        QStringList resources;
    };
    const std::vector<Expected> expected{
        {"gfpgan12", 325'000'000, "FaceRestoration_v12.mlpackage.zip", {"FaceRestoration_v12"}},
        {"gfpgan13", 304'000'000, "FaceRestoration_v13.mlpackage.zip", {"FaceRestoration_v13"}},
        {"realesrganX4", 70'000'000, "SuperResolution_x4.mlpackage.zip", {"SuperResolution_x4"}},
        {"colorize", 210'000'000, "DDColor.mlpackage.zip", {"DDColor"}},
        {"denoise", 130'000'000, "Denoise.mlpackage.zip", {"Denoise"}},
        {"deblur", 510'000'000, "Deblur.mlpackage.zip", {"Deblur_GoPro", "Deblur_REDS"}},
    };
    const auto entries = Catalog::entries();
    // The sizes must agree first, since the loop indexes both lists with the same position.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(entries[i].id, QLatin1String(expected[i].id));
        EXPECT_EQ(entries[i].approximateByteCount, expected[i].bytes);
        EXPECT_EQ(entries[i].archiveURL, QStringLiteral("https://models.example.org/downloads/") + QLatin1String(expected[i].archive));
        EXPECT_EQ(entries[i].resourceNames, expected[i].resources);
        EXPECT_FALSE(entries[i].title().isEmpty());
        // An unknown id is its own title, so a title equal to the id would mean that the text is
        // missing.
        EXPECT_NE(entries[i].title(), entries[i].id);
        EXPECT_FALSE(entries[i].detail().isEmpty());
    }
    EXPECT_EQ(entries[4].archiveSHA256, QStringLiteral("abcdef"));
    EXPECT_TRUE(entries[0].archiveSHA256.isEmpty());

    const auto listed = Catalog::listedEntries();
    // Of the six entries five are listed, ending with denoise.
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed.back().id, QStringLiteral("denoise"));
}

TEST(OptionalMLModelCatalog, UnknownIdTitleIsTheIdAndDetailEmpty) {
    Catalog::Entry e;
    e.id = QStringLiteral("mystery");
    EXPECT_EQ(e.title(), QStringLiteral("mystery"));
    EXPECT_TRUE(e.detail().isEmpty());
}

TEST(OptionalMLModelCatalog, OnlyHttpsBasesGiveAddresses) {
    for (const char* base : {"http://models.example.org", "ftp://x", "file:///tmp", "https://", "models.example.org", ""}) {
        SCOPED_TRACE(base);
        // One scope for each base, so the settings are restored before the next base is set.
        SettingsScope scope({QString::fromLatin1(base), {}});
        for (const auto& e : Catalog::entries()) EXPECT_TRUE(e.archiveURL.isEmpty());
    }
}

TEST(OptionalMLModelCatalog, InstalledNeedsEveryResourceInTheModelsFolderNotTheBundle) {
    test::IsolatedEnvironment env;
    test::TempDir resources;
    setApplicationResourcesDirectory(resources.path());
    touch(resources.file(QStringLiteral("DDColor.onnx")));
    auto colorize = *Catalog::entry(QStringLiteral("colorize"));
    EXPECT_FALSE(colorize.isInstalled()) << "a bundled model is not an installed optional model";

    const QString models = *optionalModelsDirectory();
    touch(models + QStringLiteral("/DDColor.onnx"));
    EXPECT_TRUE(colorize.isInstalled());

    // This model has two resources: the first file alone is not enough, the second completes it.
    auto deblur = *Catalog::entry(QStringLiteral("deblur"));
    touch(models + QStringLiteral("/Deblur_GoPro.onnx"));
    EXPECT_FALSE(deblur.isInstalled());
    touch(models + QStringLiteral("/Deblur_REDS.onnx"));
    EXPECT_TRUE(deblur.isInstalled());
    setApplicationResourcesDirectory({});
}
