/*
 * Checks the crash recorder across two process lifetimes: a helper process installs it and dies
 * from SIGSEGV, then the test process installs it on the same folder and gets the crash back as an
 * event. The second test hands record text straight to the parser, with no crash and no file.
 */
#include "Platform/CrashReport/CrashSignalRecorder.h"

#include "Support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace quill;

namespace {

// The signal ends the process that raises it, so this runs as a separate helper. The folder
// arrives as its first argument, from the {{folder}} given to runHelpers.
const test::Helper crasher("crash-signal", [](const QStringList& args) {
    CrashSignalRecorder::install(args.value(0));
    std::raise(SIGSEGV);
    return 0;
});

}  // namespace

TEST(CrashSignalRecorder, ACrashIsRecordedAndBecomesAFatalEventAtTheNextLaunch) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Outbox"));
    const std::vector<int> codes = test::runHelpers(QStringLiteral("crash-signal"), {{folder}});
    ASSERT_EQ(codes.size(), 1u);
    ASSERT_NE(codes[0], 0);  // ended by the signal (or by the sanitizer's handler, which runs after ours)
    ASSERT_EQ(QDir(folder).entryList({QStringLiteral("crash-*.record")}, QDir::Files).size(), 1);

    const std::vector<CrashReportEvent> events = CrashSignalRecorder::install(folder);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, CrashReportLevel::fatal);
    EXPECT_EQ(events[0].message, QStringLiteral("Crash: signal 11 (SIGSEGV)"));
    EXPECT_EQ(events[0].extras.value(QStringLiteral("signal")), QStringLiteral("11"));
    EXPECT_TRUE(events[0].extras.value(QStringLiteral("frames")).startsWith(QStringLiteral("0x")));
    // This run's record replaces the collected one; a second install does nothing.
    const QStringList records = QDir(folder).entryList({QStringLiteral("crash-*.record")}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    // The name carries this process's id, which shows that the file left is not the helper's.
    EXPECT_EQ(records[0], QStringLiteral("crash-%1.record").arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(CrashSignalRecorder::install(folder).empty());
}

TEST(CrashSignalRecorder, RecordTextReadsAsAnEvent) {
    // Frames are joined by single spaces in record order.
    const CrashReportEvent event = CrashSignalRecorder::eventFromRecord("signal 6\nframe 0x1000\nframe 0x2a\n");
    EXPECT_EQ(event.message, QStringLiteral("Crash: signal 6 (SIGABRT)"));
    EXPECT_EQ(event.extras.value(QStringLiteral("frames")), QStringLiteral("0x1000 0x2a"));
}
