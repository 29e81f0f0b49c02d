/*
 * Runs the outbox reporter against a loopback HTTP server and checks what is sent and what stays
 * pending. A captured event waits in the outbox folder until flush posts it; a 2xx answer removes
 * it, and a failed send leaves it for a later reporter on the same folder. The fixture gives the
 * reporters of one test the same folder, so a second reporter stands for the next launch.
 */
#include "Platform/CrashReport/OutboxCrashReporter.h"

#include "Platform/Download/StreamedDownload.h"
#include "Support/DownloadFixtures.h"
#include "Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <future>

using namespace quill;

namespace {

// The loopback allowance is a static setting that outlives a single test, so the destructor
// withdraws it again, also after a failed assertion.
class OutboxReporter : public ::testing::Test {
protected:
    OutboxReporter() { StreamedDownload::setAllowLoopbackHttpForTesting(true); }
    ~OutboxReporter() override { StreamedDownload::setAllowLoopbackHttpForTesting(false); }

    // Each call builds a new reporter over the same folder, which is how pending reports pass from
    // one to the next. The fixed home path makes the scrubbed text the same on every machine.
    std::unique_ptr<OutboxCrashReporter> makeReporter(const QString& endpoint) {
        return std::make_unique<OutboxCrashReporter>(OutboxCrashReporter::Options{
            .endpoint = QUrl(endpoint), .outboxFolder = dir.file(QStringLiteral("Outbox")), .homePath = QStringLiteral("/home/ann")});
    }
    // flush() on a worker while this thread serves the loopback server.
    static bool flushServing(OutboxCrashReporter& reporter, double seconds) {
        // The captured references stay valid because done.get() waits for the worker before this
        // function returns. The zero wait below only polls the future, so it does not hold up this
        // thread.
        auto done = std::async(std::launch::async, [&] { return reporter.flush(seconds); });
        test::waitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return done.get();
    }

    test::TempDir dir;
    test::LoopbackServer server;
};

CrashReportEvent fatalMessage(const QString& text) {
    CrashReportEvent event;
    event.level = CrashReportLevel::fatal;
    event.message = text;
    event.extras.insert(QStringLiteral("ns_exception_name"), QStringLiteral("std::runtime_error"));
    return event;
}

}  // namespace

TEST_F(OutboxReporter, ACapturedMessageArrivesWithinTheFlushScrubbedAndA2xxRemovesItsFile) {
    server.set(QStringLiteral("/store"), {.status = 200, .body = "{}"});
    auto reporter = makeReporter(server.url(QStringLiteral("/store")));
    CrashReportBreadcrumb crumb;
    crumb.category = QStringLiteral("memory");
    crumb.message = QStringLiteral("purged");
    reporter->addBreadcrumb(crumb);
    reporter->captureMessage(fatalMessage(QStringLiteral("open /home/ann/Pictures/Wedding.jpg failed")));

    EXPECT_TRUE(flushServing(*reporter, 2.0));
    ASSERT_EQ(server.bodies().size(), 1);
    const QJsonObject report = QJsonDocument::fromJson(server.bodies()[0]).object();
    EXPECT_EQ(report.value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
    EXPECT_EQ(report.value(QStringLiteral("message")).toString(), QStringLiteral("open ~/<folder>/<file> failed"));
    EXPECT_EQ(report.value(QStringLiteral("extra")).toObject().value(QStringLiteral("ns_exception_name")).toString(),
              QStringLiteral("std::runtime_error"));
    const QJsonArray crumbs = report.value(QStringLiteral("breadcrumbs")).toArray();
    ASSERT_EQ(crumbs.size(), 1);
    EXPECT_EQ(crumbs[0].toObject().value(QStringLiteral("message")).toString(), QStringLiteral("purged"));
    // Searches the raw body instead of one field, so the user name must be absent from the whole
    // report.
    EXPECT_FALSE(server.bodies()[0].contains("ann"));
    EXPECT_FALSE(report.contains(QStringLiteral("user")));
    EXPECT_FALSE(report.contains(QStringLiteral("server_name")));
    EXPECT_TRUE(reporter->outbox().pending().isEmpty());
}

TEST_F(OutboxReporter, AFailedSendKeepsTheReportForTheNextLaunchWhichSendsIt) {
    server.set(QStringLiteral("/store"), {.status = 503, .body = "busy"});
    {
        auto reporter = makeReporter(server.url(QStringLiteral("/store")));
        reporter->captureEvent(fatalMessage(QStringLiteral("first")));
        EXPECT_FALSE(flushServing(*reporter, 2.0));
        EXPECT_EQ(reporter->outbox().pending().size(), 1);
        // Counted after the first attempt: the second flush still returns false, as the report is
        // pending, yet it must add no request.
        const int requests = server.requestCount();
        EXPECT_FALSE(flushServing(*reporter, 2.0));  // not retried in this run
        EXPECT_EQ(server.requestCount(), requests);
    }
    server.set(QStringLiteral("/store"), {.status = 202, .body = ""});
    // The first reporter is destroyed by now, so the report this one sends can only come from the
    // outbox folder.
    auto next = makeReporter(server.url(QStringLiteral("/store")));
    EXPECT_TRUE(flushServing(*next, 2.0));
    EXPECT_TRUE(next->outbox().pending().isEmpty());
    EXPECT_TRUE(QJsonDocument::fromJson(server.bodies().last()).object().value(QStringLiteral("breadcrumbs")).toArray().isEmpty());
}

TEST_F(OutboxReporter, PlainHttpElsewhereIsNeverUsedAndTheReportWaits) {
    // Withdraws what the fixture allowed, so the server's plain http address is refused before a
    // request is made.
    StreamedDownload::setAllowLoopbackHttpForTesting(false);
    auto reporter = makeReporter(server.url(QStringLiteral("/store")));
    reporter->captureMessage(fatalMessage(QStringLiteral("x")));
    EXPECT_FALSE(flushServing(*reporter, 2.0));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(reporter->outbox().pending().size(), 1);
}

TEST_F(OutboxReporter, KeepsTheLastHundredBreadcrumbs) {
    auto reporter = makeReporter(test::refusingUrl());
    for (int i = 0; i < 130; ++i) {
        CrashReportBreadcrumb crumb;
        crumb.message = QString::number(i);
        reporter->addBreadcrumb(crumb);
    }
    const auto crumbs = reporter->breadcrumbs();
    ASSERT_EQ(crumbs.size(), std::size_t(OutboxCrashReporter::kMaxBreadcrumbs));
    // Of the crumbs 0 to 129, the oldest 130 - 100 = 30 are dropped, so 30 is the first one kept.
    EXPECT_EQ(crumbs.front().message, QStringLiteral("30"));
    EXPECT_EQ(crumbs.back().message, QStringLiteral("129"));
    EXPECT_TRUE(crumbs.back().timestamp.isValid());
}
