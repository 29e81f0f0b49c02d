#include "App/CrashReporting.h"

#include "App/MemoryPressureMonitor.h"
#include "Platform/CrashReporter.h"
#include "Platform/UserDefaults.h"
#include "Support/RecordingCrashReporter.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quill;

namespace {

// Being in an unnamed namespace, its reported name carries that qualifier: (anonymous
// namespace)::Reasonless.
struct Reasonless : std::exception {
    const char* what() const noexcept override { return ""; }
};

int gPreviousCalls = 0;
// Stays at -1 until the handler runs, which keeps "never ran" apart from 0, "ran before any
// report".
int gReportsWhenPreviousRan = -1;
test::RecordingCrashReporter* gRecorder = nullptr;
// Returns to its caller, so the test can go on; that works only because the test calls the handler
// itself.
void previousTerminate() {
    ++gPreviousCalls;
    gReportsWhenPreviousRan = int(gRecorder->messages().size());
}

}  // namespace

TEST(CrashReporting, EndpointComesFromTheVariableUnlessEmptyThenFromTheSetting) {
    struct Case {
        const char* variable;
        std::optional<QString> setting;
        std::optional<QString> expected;
    };
    const QString setting = QStringLiteral("https://reports.example.org/api/1/store");
    const Case cases[] = {
        {"", setting, setting},
        {nullptr, setting, setting},
        {"https://env.example.org/r", setting, QStringLiteral("https://env.example.org/r")},
        {nullptr, QString(), QString()},
        {nullptr, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a setting stored by one case cannot answer for a later one
        // that stores none.
        test::IsolatedEnvironment environment;
        test::ScopedEnvironmentVariable variable(CrashReporting::kEndpointVariable, c.variable);
        if (c.setting) {
            ASSERT_TRUE(environment.defaults().set(QString::fromLatin1(CrashReporting::kEndpointKey), *c.setting));
        }
        EXPECT_EQ(CrashReporting::crashReporterEndpoint(), c.expected) << (c.variable ? c.variable : "(unset)");
    }
}

TEST(CrashReporting, WithoutAnEndpointNoReporterNoHandlerButTheMonitorStarts) {
    // A plain http address is treated like a missing one, and no reporter is made. The cast gives
    // the list entries one common type, without which the loop could not deduce its initializer
    // list.
    for (const char* variable : {static_cast<const char*>(nullptr), "", "http://plain.example.org/r"}) {
        test::IsolatedEnvironment environment;
        test::ScopedEnvironmentVariable unset(CrashReporting::kEndpointVariable, variable);
        const std::terminate_handler before = std::get_terminate();
        CrashReporting::startCrashReporter();
        EXPECT_EQ(crashReporter(), nullptr);
        EXPECT_EQ(std::get_terminate(), before);
        EXPECT_FALSE(CrashReporting::isUncaughtExceptionHandlerInstalled());
        EXPECT_NE(MemoryPressureMonitor::source(), nullptr);
    }
}

TEST(CrashReporting, ExceptionsAreReportedWithNameReasonAndExtrasThenFlushed) {
    struct Case {
        std::exception_ptr exception;
        QString name;
        QString reason;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::runtime_error("disk on fire")), QStringLiteral("std::runtime_error"),
         QStringLiteral("disk on fire")},
        {std::make_exception_ptr(Reasonless()), QStringLiteral("(anonymous namespace)::Reasonless"), QString()},
        {std::make_exception_ptr(42), QStringLiteral("unknown exception"), QString()},
    };
    for (const Case& c : cases) {
        test::ScopedRecordingCrashReporter reporter;
        CrashReporting::reportUncaughtException(c.exception);
        // The separator stays even without a reason, so the thrown 42 is reported as "unknown
        // exception: ".
        const QString message = c.name + QStringLiteral(": ") + c.reason;
        ASSERT_EQ(reporter->breadcrumbs().size(), 1u);
        EXPECT_EQ(reporter->breadcrumbs()[0].level, CrashReportLevel::fatal);
        EXPECT_EQ(reporter->breadcrumbs()[0].category, QStringLiteral("exception"));
        EXPECT_EQ(reporter->breadcrumbs()[0].message, message);
        ASSERT_EQ(reporter->messages().size(), 1u);
        const CrashReportEvent event = reporter->messages()[0];
        EXPECT_EQ(event.level, CrashReportLevel::fatal);
        EXPECT_EQ(event.message, message);
        EXPECT_EQ(event.extras.value(QStringLiteral("ns_exception_name")), c.name);
        // The key is checked on its own because value() also gives an empty string for a missing
        // key, so a lost reason would otherwise pass for an empty one.
        EXPECT_TRUE(event.extras.contains(QStringLiteral("ns_exception_reason")));
        EXPECT_EQ(event.extras.value(QStringLiteral("ns_exception_reason")), c.reason);
        EXPECT_EQ(reporter->flushes(), std::vector<double>{2.0});
    }
}

TEST(CrashReporting, AnExceptionEscapingEventDeliveryIsReportedAndDeliveryGoesOn) {
    test::ScopedRecordingCrashReporter reporter;
    EXPECT_TRUE(CrashReporting::deliverReportingExceptions([] { return true; }));
    // The caller gets false in place of the exception. The normal delivery before it adds no
    // report, so the single message counted below comes from this throw.
    EXPECT_FALSE(CrashReporting::deliverReportingExceptions([]() -> bool { throw std::out_of_range("index 7"); }));
    ASSERT_EQ(reporter->messages().size(), 1u);
    EXPECT_EQ(reporter->messages()[0].message, QStringLiteral("std::out_of_range: index 7"));
}

TEST(CrashReporting, TheTerminateHandlerReportsOnceThenCallsTheOneInstalledBefore) {
    test::ScopedRecordingCrashReporter reporter;
    gRecorder = &*reporter;
    // Set before the installation, so that the handler under test finds previousTerminate as the
    // one to hand over to.
    const std::terminate_handler original = std::set_terminate(&previousTerminate);
    CrashReporting::installUncaughtExceptionHandler();
    // Installing again would make the handler its own predecessor, and it could then call itself
    // without end.
    CrashReporting::installUncaughtExceptionHandler();  // once per process
    try {
        throw std::logic_error("bad state");
    } catch (...) {
        // Called as a plain function because std::terminate() would abort once the handler
        // returned, and inside the catch block because only there is the exception still the
        // current one.
        std::get_terminate()();
    }
    // Restored before the checks, so a failed ASSERT cannot leave the test's handler in place.
    std::set_terminate(original);
    EXPECT_EQ(gPreviousCalls, 1);
    // One report already existed when the earlier handler ran, so reporting comes before the
    // hand-over.
    EXPECT_EQ(gReportsWhenPreviousRan, 1);
    ASSERT_EQ(reporter->messages().size(), 1u);
    EXPECT_EQ(reporter->messages()[0].message, QStringLiteral("std::logic_error: bad state"));
}
