/*
 * Runs the installer of optional models from download to installed file against a small HTTP
 * server on the loopback address. The fixture serves an archive built in memory, runs the install
 * on a pool thread and records the reported phases; the tests then check the result, the models
 * folder and that the temporary folder is empty. The switches that permit plain HTTP, shorten the
 * inactivity time or make a copy fail are shared by the whole program, so they are undone after
 * each test. The last test drives the progress throttle alone, with times of its own.
 */
#include "Inpainting/OptionalMLModelInstaller.h"
#include "Platform/AppPaths.h"
#include "Platform/Download/StreamedDownload.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Tasks.h"
#include "Restoration/ModelLocations.h"
#include "Support/DownloadFixtures.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quill;
using namespace std::chrono_literals;
namespace Installer = quill::OptionalMLModelInstaller;
using Installer::Error;
using Installer::Phase;
using Kind = Installer::Phase::Kind;

namespace {

using test::HttpReply;
using test::LoopbackServer;
using test::makeZip;
using test::notFound;
using test::stalling;
using test::withoutLength;
using test::ZipItem;
using Reply = HttpReply;

// Gives the digest in the form the catalogue entries carry, so that an entry can be made to match
// its archive or not.
QString sha(const QByteArray& bytes) {
    return test::sha256Hex(bytes);
}
class OptionalMLModelInstallerTest : public ::testing::Test {
protected:
    // The isolated environment is a member and exists before this runs, so the models folder is
    // asked for inside it. The server speaks plain HTTP, which has to be allowed first.
    void SetUp() override {
        StreamedDownload::setAllowLoopbackHttpForTesting(true);
        models = *optionalModelsDirectory();
    }
    // Runs after a failed ASSERT too. The copy fault may hold references to a finished test's
    // locals, so it must not stay set.
    void TearDown() override {
        StreamedDownload::setAllowLoopbackHttpForTesting(false);
        StreamedDownload::setInactivityTimeoutForTesting(0ms);
        Installer::setInstallCopyFaultForTesting({});
    }

    // Publishes the archive under the id and returns an entry that fits it, digest included; a
    // test for a failure then spoils one field. Serving the same id again uses the same path, so
    // an entry belongs to the latest archive served under its id.
    OptionalMLModelCatalog::Entry serve(const QString& id, const QByteArray& zip, QStringList resources,
                                        Reply reply = {}) {
        // The given reply decides how the body is sent, for example without a length or stalling;
        // the body itself comes from the archive.
        reply.body = zip;
        server.set(QStringLiteral("/downloads/") + id + QStringLiteral(".zip"), reply);
        OptionalMLModelCatalog::Entry e;
        e.id = id;
        e.approximateByteCount = 1'000'000;
        e.archiveURL = server.url(QStringLiteral("/downloads/") + id + QStringLiteral(".zip"));
        e.resourceNames = std::move(resources);
        e.archiveSHA256 = sha(zip);
        return e;
    }

    // Runs one install on a pool thread and waits for it here. The task holds its own copies of
    // the entry, the token and the extra callback; the cancellation tests rely on a copied token
    // following the caller's.
    std::expected<void, Error> run(const OptionalMLModelCatalog::Entry& e, CancellationToken cancel = {},
                                   std::function<void(const Phase&)> extra = {}) {
        phases.clear();
        auto future = runInPool([=, this] {
            return Installer::install(
                e,
                [this, extra](const Phase& p) {
                    {
                        // Phases arrive on the install's thread, hence the lock. It is released
                        // before the extra callback runs, so that callback does not hold up other
                        // users of the list.
                        QMutexLocker lock(&phaseMutex);
                        phases.push_back(p);
                    }
                    if (extra) extra(p);
                },
                cancel);
        });
        // Taking longer than 30 seconds is recorded as a failure, but the result is still asked
        // for afterwards.
        EXPECT_TRUE(test::waitUntil([&] { return future.isFinished(); }, 30s));
        return future.result();
    }

    // Nothing of an install is left in the temporary folder.
    bool temporaryIsEmpty() const {
        // Hidden entries are listed as well, so a leftover whose name begins with a dot is
        // noticed.
        return QDir(AppPaths::temporary()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

    test::IsolatedEnvironment env;
    LoopbackServer server;
    QString models;
    QMutex phaseMutex;
    std::vector<Phase> phases;
};

}  // namespace

TEST_F(OptionalMLModelInstallerTest, InstallsReportsPhasesInOrderAndNotifies) {
    const QByteArray zip = makeZip({{"DDColor.onnx", "model"}, {"DDColor.json", "{}"}});
    auto entry = serve(QStringLiteral("colorize"), zip, {QStringLiteral("DDColor")}, withoutLength());
    // The digest has to match whatever the case of its letters.
    entry.archiveSHA256 = entry.archiveSHA256.toUpper();
    int notified = 0;
    QObject context;
    NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kOptionalMLModelsDidChange), &context,
                                         [&](const QVariantMap&) { ++notified; });

    ASSERT_TRUE(run(entry).has_value());
    EXPECT_EQ(test::readFile(models + QStringLiteral("/DDColor.onnx")), "model");
    EXPECT_EQ(test::readFile(models + QStringLiteral("/DDColor.json")), "{}");
    // The notice may arrive after the install has returned, so it is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return notified == 1; }));
    EXPECT_TRUE(temporaryIsEmpty());

    // The number of progress reports can vary, so the fixed phases are counted from the end. With
    // exactly five phases, the last download report is at index 5 - 4 = 1, right after the opening
    // one.
    ASSERT_GE(phases.size(), 5u);
    EXPECT_EQ(phases.front(), (Phase{Kind::downloading, 0, 1'000'000}));
    // No length from the server: progress is measured against the approximate size.
    EXPECT_EQ(phases[phases.size() - 4], (Phase{Kind::downloading, zip.size(), 1'000'000}));
    EXPECT_EQ(phases[phases.size() - 3].kind, Kind::verifying);
    EXPECT_EQ(phases[phases.size() - 2].kind, Kind::unpacking);
    EXPECT_EQ(phases.back().kind, Kind::installing);

    // Reinstalling replaces; a companion the new archive lacks is removed.
    auto again = serve(QStringLiteral("colorize"), makeZip({{"DDColor.onnx", "model 2"}}), {QStringLiteral("DDColor")});
    ASSERT_TRUE(run(again).has_value());
    EXPECT_EQ(test::readFile(models + QStringLiteral("/DDColor.onnx")), "model 2");
    EXPECT_FALSE(QFile::exists(models + QStringLiteral("/DDColor.json")));
}

// Each package has a content of its own, so the text of the installed file tells which one was
// taken. In the "top wins" case the nested package stands first in the archive, so archive order
// alone would give the wrong one.
TEST_F(OptionalMLModelInstallerTest, FindsNestedPackagesSkipsHiddenOnesAndPrefersTheTopLevel) {
    struct Case {
        const char* name;
        std::vector<ZipItem> items;
        std::optional<QByteArray> installed;  // none: packageMissing
    };
    const std::vector<Case> cases{
        {"nested", {{"a/b/Denoise.onnx", "deep"}}, QByteArray("deep")},
        {"hidden", {{".hidden/Denoise.onnx", "hidden"}}, std::nullopt},
        {"top wins", {{"a/Denoise.onnx", "nested"}, {"Denoise.onnx", "top"}}, QByteArray("top")},
        {"absent", {{"Other.onnx", "x"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the file installed by the case before could pass for this case's result.
        QFile::remove(models + QStringLiteral("/Denoise.onnx"));
        const auto result = run(serve(QStringLiteral("denoise"), makeZip(c.items), {QStringLiteral("Denoise")}));
        if (c.installed) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(test::readFile(models + QStringLiteral("/Denoise.onnx")), *c.installed);
        } else {
            EXPECT_EQ(result, std::unexpected(Error::packageMissing));
        }
        EXPECT_TRUE(temporaryIsEmpty());
    }
}

// An install of two resources is not undone as a whole: when the second copy fails, the first new
// file stays and the second keeps its old content.
TEST_F(OptionalMLModelInstallerTest, DeblurInstallsBothInOrderAndAFailedSecondCopyKeepsTheOld) {
    const QString reds = models + QStringLiteral("/Deblur_REDS.onnx");
    QFile old(reds);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old reds");
    old.close();
    QStringList copied;
    // Records the order of the copies and, by returning false, makes the second one fail.
    Installer::setInstallCopyFaultForTesting([&](const QString& name) {
        copied << name;
        return name != QStringLiteral("Deblur_REDS");
    });
    int emptied = 0;
    Installer::setDeblurModelCacheEmptier([&] { ++emptied; });
    // The archive holds the two packages in the opposite order to the resource names, so the
    // recorded copies show which of the two orders is followed.
    const auto entry =
        serve(QStringLiteral("deblur"), makeZip({{"Deblur_REDS.onnx", "new reds"}, {"Deblur_GoPro.onnx", "gopro"}}),
              {QStringLiteral("Deblur_GoPro"), QStringLiteral("Deblur_REDS")});
    EXPECT_EQ(run(entry), std::unexpected(Error::unzipFailed));
    EXPECT_EQ(copied, (QStringList{QStringLiteral("Deblur_GoPro"), QStringLiteral("Deblur_REDS")}));
    EXPECT_EQ(test::readFile(models + QStringLiteral("/Deblur_GoPro.onnx")), "gopro");
    EXPECT_EQ(test::readFile(reds), "old reds");
    // The cache is emptied only after a complete install, so one new file out of two does not
    // count.
    EXPECT_EQ(emptied, 0);
    // The two files are the new first model and the old second one; a temporary file, hidden or
    // not, would make it three.
    EXPECT_EQ(QDir(models).entryList(QDir::Hidden | QDir::Files).size(), 2) << "no temporary left in the models folder";

    Installer::setInstallCopyFaultForTesting({});
    ASSERT_TRUE(run(entry).has_value());
    EXPECT_EQ(test::readFile(reds), "new reds");
    EXPECT_EQ(emptied, 1);
    // The emptier refers to a local of this test and the fixture does not reset it, so it is taken
    // out here.
    Installer::setDeblurModelCacheEmptier({});
}

// The cases share one server path, so each entry is made just before its run; made all at once,
// they would all meet the archive served last.
TEST_F(OptionalMLModelInstallerTest, FailuresMapToTheirCaseAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<OptionalMLModelCatalog::Entry()> make;
        Error expected;
    };
    const QByteArray good = makeZip({{"Denoise.onnx", "m"}});
    const std::vector<Case> cases{
        {"404",
         [&] {
             auto e = serve("denoise", good, {"Denoise"});
             // The address now ends in ".zipmissing", a path the server was never given.
             e.archiveURL += "missing";
             return e;
         },
         Error::downloadFailed},
        {"wrong body",
         [&] {
             auto e = serve("denoise", good, {"Denoise"});
             // The archive itself is good; only the digest belongs to other bytes.
             e.archiveSHA256 = sha("other");
             return e;
         },
         Error::checksumMismatch},
        {"no digest",
         [&] {
             auto e = serve("denoise", good, {"Denoise"});
             // An entry without a digest is refused, not installed unchecked.
             e.archiveSHA256.clear();
             return e;
         },
         Error::checksumMismatch},
        {"not a zip", [&] { return serve("denoise", "plain text", {"Denoise"}); }, Error::unzipFailed},
        {"dot-dot",
         [&] {
             // A good package lies beside the bad name, yet nothing is installed: one bad name
             // refuses the whole archive.
             return serve("denoise", makeZip({{"../x", "evil"}, {"Denoise.onnx", "m"}}), {"Denoise"});
         },
         Error::unzipFailed},
        {"inner dot-dot",
         [&] {
             // One step down and two up ends one folder above the start, although the name does
             // not begin with dots.
             return serve("denoise", makeZip({{"a/../../x", "evil"}}), {"Denoise"});
         },
         Error::unzipFailed},
        {"absolute",
         [&] {
             return serve("denoise", makeZip({{"/abs", "evil"}}), {"Denoise"});
         },
         Error::unzipFailed},
        {"backslash",
         [&] {
             // On Linux a backslash is an ordinary character in a file name, but such a name is
             // refused all the same.
             return serve("denoise", makeZip({{"..\\x", "evil"}}), {"Denoise"});
         },
         Error::unzipFailed},
        {"symlink",
         [&] {
             // The item has the wanted package's name but is a link, and its content is the link's
             // target.
             return serve("denoise", makeZip({{"Denoise.onnx", "/etc/passwd", S_IFLNK}}), {"Denoise"});
         },
         Error::unzipFailed},
        {"fifo",
         [&] {
             return serve("denoise", makeZip({{"Denoise.onnx", "", S_IFIFO}}), {"Denoise"});
         },
         Error::unzipFailed},
        {"oversized body",
         [&] {
             // The digest fits these 5000 bytes, so it is the size, five times the announced 1000,
             // that has to stop the download.
             auto e = serve("denoise", QByteArray(5000, 'x'), {"Denoise"});
             e.approximateByteCount = 1000;
             return e;
         },
         Error::downloadFailed},
        {"http to another host",
         [&] {
             auto e = serve("denoise", good, {"Denoise"});
             // Plain HTTP is allowed for the loopback address only as written in numbers; the name
             // for the same machine is refused.
             e.archiveURL.replace("127.0.0.1", "localhost");
             return e;
         },
         Error::downloadFailed},
        {"empty address",
         [&] {
             auto e = serve("denoise", good, {"Denoise"});
             e.archiveURL.clear();
             return e;
         },
         Error::downloadFailed},
    };
    // A climbing name could end in the temporary folder, which must be empty, or in its parent,
    // which is looked at here.
    const QString outside = QFileInfo(AppPaths::temporary()).path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.make()), std::unexpected(c.expected));
        EXPECT_TRUE(temporaryIsEmpty());
        EXPECT_FALSE(QFile::exists(models + QStringLiteral("/Denoise.onnx")));
        EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/x")));
        EXPECT_FALSE(QFile::exists(QStringLiteral("/abs")));
    }
}

TEST_F(OptionalMLModelInstallerTest, AStalledTransferTimesOut) {
    // Set before the install starts, so that the stalled reply fails after 300 ms and not after
    // the usual time.
    StreamedDownload::setInactivityTimeoutForTesting(300ms);
    auto entry = serve(QStringLiteral("denoise"), QByteArray(4000, 'x'), {QStringLiteral("Denoise")}, stalling());
    EXPECT_EQ(run(entry), std::unexpected(Error::downloadFailed));
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(OptionalMLModelInstallerTest, CancellationDuringTransferFailsTheDownloadAndLaterIsCancelled) {
    {
        // A token cancelled beforehand stops the install before any phase is reported.
        CancellationToken cancel;
        cancel.cancel();
        EXPECT_EQ(run(serve("denoise", makeZip({{"Denoise.onnx", "m"}}), {"Denoise"}), cancel),
                  std::unexpected(Error::cancelled));
        EXPECT_TRUE(phases.empty());
    }
    {
        // During the transfer a cancellation shows as a failed download and not as a cancellation.
        CancellationToken cancel;
        auto entry = serve("denoise", QByteArray(4000, 'x'), {"Denoise"}, stalling());
        EXPECT_EQ(run(entry, cancel,
                      [&](const Phase& p) {
                          if (p.kind == Kind::downloading) cancel.cancel();
                      }),
                  std::unexpected(Error::downloadFailed));
        EXPECT_TRUE(temporaryIsEmpty());
    }
    // Cancelled from within a phase's own report, the install must not report another phase: the
    // chosen one stays last.
    for (Kind at : {Kind::verifying, Kind::unpacking}) {
        CancellationToken cancel;
        auto entry = serve("denoise", makeZip({{"Denoise.onnx", "m"}}), {"Denoise"});
        EXPECT_EQ(run(entry, cancel,
                      [&](const Phase& p) {
                          if (p.kind == at) cancel.cancel();
                      }),
                  std::unexpected(Error::cancelled));
        EXPECT_EQ(phases.back().kind, at);
        EXPECT_TRUE(temporaryIsEmpty());
        EXPECT_FALSE(QFile::exists(models + QStringLiteral("/Denoise.onnx")));
    }
}

TEST(OptionalMLModelProgressThrottle, ReportsFirstThenPerMillionBytesOrAtTheEnd) {
    using Clock = Installer::ProgressThrottle::Clock;
    const auto t0 = Clock::now();
    // The 5,000,000 is the expected size used while an offer carries 0 as its total.
    Installer::ProgressThrottle throttle(5'000'000);
    EXPECT_EQ(throttle.offer(10, 0, t0), (std::pair<qint64, qint64>{10, 5'000'000}));
    // One byte short of a million since the last report, and only 100 ms later, so it is held
    // back.
    EXPECT_FALSE(throttle.offer(10 + 999'999, 0, t0 + 100ms));
    EXPECT_TRUE(throttle.offer(10 + 1'000'000, 0, t0 + 100ms));
    // The last report was at 1,000,010 bytes, so this is 499,990 bytes and 100 ms further: too
    // little of both.
    EXPECT_FALSE(throttle.offer(1'500'000, 0, t0 + 200ms));
    // The time counts from the last report at 100 ms, not from the offer refused at 200 ms: 350 -
    // 100 = 250 ms.
    EXPECT_TRUE(throttle.offer(1'500'001, 0, t0 + 350ms)) << "a quarter second passed";
    EXPECT_TRUE(throttle.offer(5'000'000, 0, t0 + 360ms)) << "expected size reached";
    // One byte and 1 ms after the last report, this passes only because the expected size has been
    // reached.
    EXPECT_TRUE(throttle.offer(5'000'001, 0, t0 + 361ms));
    // With 9,000,000 as the total the end is far off again, and one byte in 1 ms is too little.
    EXPECT_EQ(throttle.offer(5'000'002, 9'000'000, t0 + 362ms), std::nullopt) << "a sent length replaces the fallback";
}
