/*
 * Drives the pack installer end to end: a loopback server hands out zip files built in memory, and
 * install() downloads, verifies and unpacks them into a work folder under the temporary directory.
 * serve() sets the reply and the installer's settings, then run() calls the blocking install() in
 * the pool and records the phases it reports. On success the caller owns the work folder and has
 * to remove it; on failure or cancellation the installer must leave none behind. The settings and
 * the loopback switch are static state, which TearDown puts back.
 */
#include "LUTLibrary/GMICFilmLUTInstaller.h"

#include "LUTLibrary/GMICFilmLUTPack.h"
#include "LUTLibrary/LUTStore.h"
#include "Platform/AppPaths.h"
#include "Platform/Download/PrivateWorkFolder.h"
#include "Platform/Download/StreamedDownload.h"
#include "Platform/L10n.h"
#include "Platform/Tasks.h"
#include "Render/CubeFixtures.h"
#include "Support/DownloadFixtures.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace quill;
using namespace std::chrono_literals;
namespace Installer = quill::GMICFilmLUTInstaller;
using Installer::Error;
using Installer::Phase;

namespace {

class GMICFilmLUTInstallerTest : public ::testing::Test {
protected:
    void SetUp() override { StreamedDownload::setAllowLoopbackHttpForTesting(true); }
    void TearDown() override {
        StreamedDownload::setAllowLoopbackHttpForTesting(false);
        Installer::setSettings(Installer::defaultSettings());
    }

    // Serves `zip` as the pack and points the settings at it with its digest.
    void serve(const QByteArray& zip, test::HttpReply reply = {}) {
        // Replaces the body alone, so a status or a stalling or early-closing behaviour chosen by
        // the caller stays in force.
        reply.body = zip;
        server.set(QStringLiteral("/pack.zip"), reply);
        // The digest is taken from the bytes as served. A truncated or damaged archive therefore
        // passes the checksum and fails later, in the unpack step, unless a test changes the
        // digest afterwards.
        Installer::setSettings({server.url(QStringLiteral("/pack.zip")), test::sha256Hex(zip), {}});
    }

    // Runs install() off the test thread and polls for its end, so that timers on the test thread
    // can still fire, as the cancellation test needs. The token is captured by copy; copies share
    // one state, so cancelling the caller's token reaches the installer.
    std::expected<Installer::Result, Error> run(CancellationToken cancel = {},
                                                std::function<void(Phase)> extra = {}) {
        phases.clear();
        auto future = runInPool([=, this] {
            return Installer::install(
                [this, extra](Phase p) {
                    {
                        // The callback comes from the pool thread. The lock covers the vector
                        // alone and is released before `extra` runs, and since the phase is
                        // recorded first, one whose callback cancels still shows up in `phases`.
                        QMutexLocker lock(&phaseMutex);
                        phases.push_back(p);
                    }
                    if (extra) extra(p);
                },
                cancel);
        });
        EXPECT_TRUE(test::waitUntil([&] { return future.isFinished(); }, 30s));
        return future.result();
    }

    // Hidden entries count as well, so a leftover partial file with a leading dot would be
    // noticed. A temporary directory that was never created also reads as empty.
    bool temporaryIsEmpty() const {
        return QDir(AppPaths::temporary()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

    test::IsolatedEnvironment env;
    test::LoopbackServer server;
    QMutex phaseMutex;
    std::vector<Phase> phases;
    const QByteArray cube = test::cubeText(2, test::identityColour);
};

// Every path below `folder`, relative, sorted.
QStringList tree(const QString& folder) {
    QStringList out;
    // System adds broken links and special files, which AllEntries alone leaves out.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    // Directory iteration has no fixed order; sorting makes two snapshots comparable with ==.
    out.sort();
    return out;
}

}  // namespace

TEST_F(GMICFilmLUTInstallerTest, InstallsAPackThatTheLibraryImportsByCategory) {
    // A 2xx status other than 200 must be accepted too; 304, 404 and 500 are refused in the
    // failure test below.
    for (int status : {200, 299}) {
        SCOPED_TRACE(status);
        test::HttpReply reply;
        reply.status = status;
        serve(test::makeZip({{"Film-Luts-main/luts/bw/Tri-X.cube", cube},
                             {"Film-Luts-main/luts/bw/Tri-X_+.cube", cube},
                             {"Film-Luts-main/luts/bw/.hidden.cube", cube},
                             {"Film-Luts-main/luts/print/Kodak 2383.cube", cube},
                             {"Film-Luts-main/luts/print/readme.txt", "text"},
                             {"Film-Luts-main/README.md", "text"}}),
              reply);
        const auto result = run();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(phases, (std::vector<Phase>{Phase::downloading, Phase::unpacking}));
        const QFileInfo root(result->extractRoot);
        EXPECT_EQ(root.path(), AppPaths::temporary());
        EXPECT_TRUE(root.fileName().startsWith(QStringLiteral("Quillmarrow-GMIC-")));
        // The prefix is 17 characters long, and 36 more must follow it.
        EXPECT_EQ(root.fileName().size(), 17 + 36);
        EXPECT_EQ(result->lutsDirectory, result->extractRoot + QStringLiteral("/extracted/Film-Luts-main/luts"));
        // The archive lies beside "extracted" in the same work folder, so removing extractRoot
        // clears both.
        EXPECT_TRUE(QFileInfo(result->extractRoot + QStringLiteral("/film-luts.zip")).isFile());

        const auto found = GMICFilmLUTPack::availableCategories(result->lutsDirectory);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].folderName, QStringLiteral("bw"));
        EXPECT_EQ(found[1].folderName, QStringLiteral("print"));
        // Of the three cube names in "bw", the variant "Tri-X_+" and the hidden file drop out,
        // which leaves 1.
        EXPECT_EQ(GMICFilmLUTPack::cubeFileCount(result->lutsDirectory + QStringLiteral("/bw"), false), 1);

        // What the window does next: import the chosen categories without variants.
        LUTCubeCache cache;
        LUTStore store(AppPaths::lutsDirectory(), cache);
        const QStringList chosen{result->lutsDirectory + QStringLiteral("/bw"), result->lutsDirectory + QStringLiteral("/print")};
        const auto counts = QCoro::waitFor(store.importPrepared(
            chosen, [](const QString& path) { return GMICFilmLUTPack::isImportable(path, false); }));
        // Tri-X and Kodak 2383 are imported. The variant turned away by the filter does not appear
        // as skipped, because importPrepared leaves filter rejections out of its counts.
        EXPECT_EQ(counts, (LUTImportCounts{2, 0}));
        EXPECT_TRUE(removeWorkFolder(result->extractRoot));
        EXPECT_TRUE(temporaryIsEmpty());
        // Loops over a copy, since deleteLUT changes the list that items() refers to. The next
        // status then starts with an empty library.
        for (const LUTAsset& asset : std::vector<LUTAsset>(store.items())) store.deleteLUT(asset.id);
    }
}

TEST_F(GMICFilmLUTInstallerTest, FindsEitherLayoutAndFailsWithoutOne) {
    struct Case {
        const char* name;
        std::vector<test::ZipItem> items;
        std::optional<QString> luts;  // below "extracted"; none: lutsFolderMissing
    };
    // The nested folder is preferred over "luts" at the top when an archive has both. A plain file
    // named "luts" is accepted as well, so finding the folder rests on the name; such a pack
    // simply yields no categories, which is why the check below allows a size of 0 or 1.
    const std::vector<Case> cases{
        {"top folder", {{"Film-Luts-main/luts/bw/A.cube", cube}}, QStringLiteral("Film-Luts-main/luts")},
        {"luts at the top", {{"luts/bw/A.cube", cube}}, QStringLiteral("luts")},
        {"both: the first wins", {{"luts/bw/A.cube", cube}, {"Film-Luts-main/luts/bw/A.cube", cube}},
         QStringLiteral("Film-Luts-main/luts")},
        {"a plain file named luts", {{"luts", "x"}}, QStringLiteral("luts")},
        {"neither", {{"Other-main/luts/bw/A.cube", cube}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(test::makeZip(c.items));
        const auto result = run();
        if (!c.luts) {
            EXPECT_EQ(result, std::unexpected(Error::lutsFolderMissing));
            // A missing folder reads to the user like a failed unpack: two error values share one
            // text.
            EXPECT_EQ(Installer::errorDescription(result.error()), Installer::errorDescription(Error::unzipFailed));
            EXPECT_TRUE(temporaryIsEmpty());
            continue;
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->lutsDirectory, result->extractRoot + QStringLiteral("/extracted/") + *c.luts);
        EXPECT_TRUE(GMICFilmLUTPack::availableCategories(result->lutsDirectory).size() <= 1);
        // A successful install leaves its folder to the caller. Without this line the last case,
        // which expects an empty temporary directory, would find the folders of the four before
        // it.
        removeWorkFolder(result->extractRoot);
    }
}

TEST_F(GMICFilmLUTInstallerTest, FailuresLeaveNoWorkFolderNothingOutsideAndTheLibraryAsItWas) {
    // A library with one LUT in it, which no failed install may touch.
    LUTCubeCache cache;
    {
        // The store lives in its own block so that it is gone before the snapshot of the library
        // is taken.
        LUTStore store(AppPaths::lutsDirectory(), cache);
        test::TempDir source;
        ASSERT_TRUE(test::writeFile(source.file(QStringLiteral("Mine.cube")), cube));
        ASSERT_EQ(store.importFiles({source.file(QStringLiteral("Mine.cube"))}), (LUTImportCounts{1, 0}));
    }
    // Together the path list and the catalogue bytes show a stray file, a lost file or a rewritten
    // catalogue after a failed install.
    const QStringList libraryBefore = tree(AppPaths::lutsDirectory());
    const QByteArray catalogBefore = test::readFile(AppPaths::lutsDirectory() + QStringLiteral("/catalog.json"));

    const QByteArray good = test::makeZip({{"luts/bw/A.cube", cube}});
    // A stored entry whose bytes appear verbatim: one of them changed breaks its CRC-32.
    QByteArray damaged = test::makeZip({{"luts/bw/A.cube", "LUT_3D_SIZE 2 and more text"}}, true);
    // The replacement has the same length, so the sizes and offsets in the zip stay valid and the
    // CRC is the one thing that no longer matches.
    damaged.replace("and more text", "and MORE text");
    auto status = [](int code) {
        test::HttpReply r;
        r.status = code;
        return r;
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Error expected;
    };
    // Each entry arranges the server and settings just before its run, because both are
    // overwritten by the next one. Entries that need a wrong or empty digest call serve() first
    // and then alter the settings it made; the broken and hostile archives keep a matching digest,
    // so that they get past the download and fail with unzipFailed.
    const std::vector<Case> cases{
        {"304", [&] { serve(good, status(304)); }, Error::downloadFailed},
        {"404", [&] { serve(good, status(404)); }, Error::downloadFailed},
        {"500", [&] { serve(good, status(500)); }, Error::downloadFailed},
        {"refused connection", [&] { Installer::setSettings({test::refusingUrl(), test::sha256Hex(good), {}}); }, Error::downloadFailed},
        {"early close", [&] { serve(good, test::closingEarly()); }, Error::downloadFailed},
        {"wrong checksum", [&] { serve(good); auto s = Installer::settings(); s.archiveSHA256 = test::sha256Hex("other"); Installer::setSettings(s); }, Error::downloadFailed},
        {"no checksum", [&] { serve(good); auto s = Installer::settings(); s.archiveSHA256.clear(); Installer::setSettings(s); }, Error::downloadFailed},
        {"no address", [&] { Installer::setSettings({}); }, Error::downloadFailed},
        {"http to another host", [&] { serve(good); auto s = Installer::settings(); s.archiveURL.replace("127.0.0.1", "localhost"); Installer::setSettings(s); }, Error::downloadFailed},
        {"truncated zip", [&] { serve(good.left(good.size() - 30)); }, Error::unzipFailed},
        {"not a zip", [&] { serve("plain text"); }, Error::unzipFailed},
        {"crc mismatch", [&] { serve(damaged); }, Error::unzipFailed},
        {"dot-dot", [&] { serve(test::makeZip({{"luts/bw/A.cube", cube}, {"../x", "evil"}})); }, Error::unzipFailed},
        {"inner dot-dot", [&] { serve(test::makeZip({{"luts/../../x", "evil"}})); }, Error::unzipFailed},
        {"absolute", [&] { serve(test::makeZip({{"/abs", "evil"}})); }, Error::unzipFailed},
        {"backslash", [&] { serve(test::makeZip({{"luts\\..\\..\\x", "evil"}})); }, Error::unzipFailed},
        {"symlink", [&] { serve(test::makeZip({{"luts/bw/A.cube", "/etc/passwd", S_IFLNK}})); }, Error::unzipFailed},
    };
    const QString outside = QFileInfo(AppPaths::temporary()).path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(run(), std::unexpected(c.expected));
        // Checked after each case, so a leftover folder is blamed on the case that made it.
        EXPECT_TRUE(temporaryIsEmpty());
        EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/x")));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs")));
        EXPECT_EQ(tree(AppPaths::lutsDirectory()), libraryBefore);
        EXPECT_EQ(test::readFile(AppPaths::lutsDirectory() + QStringLiteral("/catalog.json")), catalogBefore);
    }
    EXPECT_EQ(Installer::errorDescription(Error::downloadFailed), L10n::text("lut.gmic.downloadFailed"));
    // Cancelling is the user's own choice, so it has no text to show.
    EXPECT_EQ(Installer::errorDescription(Error::cancelled), std::nullopt);
}

TEST_F(GMICFilmLUTInstallerTest, CancellationEndsAsCancelledAndRemovesTheWorkFolder) {
    {
        SCOPED_TRACE("before the start");
        serve(test::makeZip({{"luts/bw/A.cube", cube}}));
        CancellationToken cancel;
        cancel.cancel();
        EXPECT_EQ(run(cancel), std::unexpected(Error::cancelled));
        // A token cancelled beforehand stops the install before the first phase is reported and
        // before a request reaches the server.
        EXPECT_TRUE(phases.empty());
        EXPECT_EQ(server.requestCount(), 0);
    }
    {
        SCOPED_TRACE("during the transfer");
        // The body is no zip, which does not matter: the reply stalls, so the transfer never
        // completes and the unpack phase is not reached.
        serve(QByteArray(100'000, 'x'), test::stalling());
        CancellationToken cancel;
        // Fires on the test thread while run() polls there. The lambda's copy of the token shares
        // its state with the one given to the installer.
        QTimer::singleShot(300ms, [cancel] { cancel.cancel(); });
        EXPECT_EQ(run(cancel), std::unexpected(Error::cancelled));
        EXPECT_EQ(phases, std::vector<Phase>{Phase::downloading});
        EXPECT_TRUE(temporaryIsEmpty());
    }
    {
        SCOPED_TRACE("during the unpack");
        serve(test::makeZip({{"luts/bw/A.cube", cube}}));
        CancellationToken cancel;
        const auto result = run(cancel, [&](Phase p) {
            // Cancelling from inside the callback hits the start of the unpack without depending
            // on timing.
            if (p == Phase::unpacking) cancel.cancel();
        });
        EXPECT_EQ(result, std::unexpected(Error::cancelled));
        EXPECT_EQ(phases, (std::vector<Phase>{Phase::downloading, Phase::unpacking}));
        EXPECT_TRUE(temporaryIsEmpty());
    }
}
