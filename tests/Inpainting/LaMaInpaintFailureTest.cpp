/*
 * Checks how an inpaint failure is reported: each call must write one log line, while a crash
 * event goes out once per fingerprint until the record of sent fingerprints is reset. The fixture
 * swaps in its own Qt message handler, which passes messages through a global pointer into the
 * running test's list, and a recording reporter keeps the events. The tests then compare both
 * sides after calls to reportInpaintFailure. The sent fingerprints outlive a single test, so they
 * are cleared before and after each one.
 */
#include "Inpainting/LaMaInpaintFailure.h"
#include "Platform/AppInfo.h"
#include "Support/RecordingCrashReporter.h"

#include <QSysInfo>
#include <gtest/gtest.h>

#include <vector>

using namespace quill;
using LaMaInpaintService::Failure;
using LaMaInpaintService::FailureStage;

namespace {

// Owns its strings, since the handler's context and message are only handed over for the length of
// the call.
struct LogLine {
    QtMsgType type;
    QString category;
    QString message;
};

// Qt takes a plain function pointer as handler, which cannot capture the fixture, so the current
// test's list is reached through this global. It is null outside a running test.
std::vector<LogLine>* gLines = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Messages are not passed on to the previous handler, so Qt output during these tests is
    // recorded instead of printed.
    if (gLines) gLines->push_back({type, QString::fromUtf8(context.category), message});
}

// Records what is logged and captured, in a run with no fingerprints reported yet.
class InpaintFailureReport : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this, a fingerprint sent by an earlier test in the same process would hold back
        // the event this test expects.
        resetReportedInpaintFingerprintsForTesting();
        gLines = &lines;
        previousHandler = qInstallMessageHandler(recordMessage);
    }
    void TearDown() override {
        // The handler goes back first, then the pointer is cleared, because the list it points to
        // dies with the fixture.
        qInstallMessageHandler(previousHandler);
        gLines = nullptr;
        resetReportedInpaintFingerprintsForTesting();
    }
    // Filters by category, so unrelated Qt messages cannot change the counts. The severity is not
    // looked at here.
    QStringList inpaintLines() const {
        QStringList out;
        for (const auto& line : lines)
            if (line.category == QLatin1String("org.quillmarrow.Quillmarrow.Inpaint")) out << line.message;
        return out;
    }

    // Fixed values keep the expected log lines the same on every machine.
    const InpaintReportEnvironment environment{QStringLiteral("1.4.0"), QStringLiteral("812"),
                                               QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                                               QStringLiteral("x86_64")};
    test::ScopedRecordingCrashReporter reporter;
    std::vector<LogLine> lines;
    QtMessageHandler previousHandler = nullptr;
};

}  // namespace

TEST(LaMaInpaintFailure, StagesAndEngineHaveTheirCaseNamesAsRawValues) {
    EXPECT_EQ(rawValue(FailureStage::modelLoad), QStringLiteral("modelLoad"));
    EXPECT_EQ(rawValue(FailureStage::inputPreparation), QStringLiteral("inputPreparation"));
    EXPECT_EQ(enumFromRawValue<FailureStage>(u"output"), FailureStage::output);
    // The lookup is case-sensitive, and an unknown name gives no value instead of a default stage.
    EXPECT_EQ(enumFromRawValue<FailureStage>(u"Prediction"), std::nullopt);
    EXPECT_EQ(rawValue(LaMaInpaintService::Engine::coreML), QStringLiteral("coreML"));
}

TEST_F(InpaintFailureReport, LogsTheExactLineWithFillersAndSendsTheListedFieldsOnly) {
    // The empty build becomes "unknown", while missing compute units, domain and code become
    // "none".
    reportInpaintFailure({FailureStage::modelLoad, QStringLiteral("modelMissing"), {}, {}, {}},
                         {QStringLiteral("1.4.0"), QString(), QStringLiteral("TestOS 1"), QStringLiteral("x86_64")});
    // Counts lines of all categories, so reporting must not log anything besides its own line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, QtCriticalMsg);
    EXPECT_EQ(inpaintLines(),
              QStringList{QStringLiteral("Inpaint failed stage=modelLoad reason=modelMissing domain=none code=none "
                                         "computeUnits=none version=1.4.0 build=unknown os=TestOS 1 arch=x86_64")});

    const auto events = reporter->events();
    ASSERT_EQ(events.size(), 1u);
    CrashReportEvent expected;
    expected.level = CrashReportLevel::error;
    expected.message = QStringLiteral("Inpaint failed at modelLoad");
    expected.loggerName = QStringLiteral("Inpaint");
    // With no error code the last part falls back to the reason, which keeps different failures
    // without a code apart. When there is a code, as in the next test, it takes that place.
    expected.fingerprint = {"inpaint", "modelLoad", "none", "modelMissing"};
    expected.tags = {{"feature", "inpaint"},
                     {"inpaint.stage", "modelLoad"},
                     {"inpaint.reason", "modelMissing"},
                     {"inpaint.compute_units", "none"},
                     {"inpaint.arch", "x86_64"}};
    expected.extras = {{"error_domain", "none"},
                       {"error_code", "none"},
                       {"app_version", "1.4.0"},
                       {"app_build", "unknown"},
                       {"os_version", "TestOS 1"}};
    EXPECT_EQ(events[0], expected);
    EXPECT_TRUE(reporter->breadcrumbs().empty());
}

TEST_F(InpaintFailureReport, TheSameCodeIsReportedOnceWhateverTheReasonButAlwaysLogged) {
    const Failure first{FailureStage::prediction, QStringLiteral("predictionFailed"), QStringLiteral("cpuOnly"),
                        QStringLiteral("onnxruntime"), 6};
    Failure second = first;
    // Only the reason differs. Since a code is present, the reason stays out of the fingerprint,
    // so both failures count as the same kind.
    second.reason = QStringLiteral("unexpectedError");
    reportInpaintFailure(first, environment);
    reportInpaintFailure(second, environment);

    EXPECT_EQ(inpaintLines(),
              (QStringList{QStringLiteral("Inpaint failed stage=prediction reason=predictionFailed domain=onnxruntime "
                                          "code=6 computeUnits=cpuOnly version=1.4.0 build=812 "
                                          "os=Debian GNU/Linux 12 (bookworm) arch=x86_64"),
                           QStringLiteral("Inpaint failed stage=prediction reason=unexpectedError domain=onnxruntime "
                                          "code=6 computeUnits=cpuOnly version=1.4.0 build=812 "
                                          "os=Debian GNU/Linux 12 (bookworm) arch=x86_64")}));
    const auto events = reporter->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].fingerprint, (QStringList{"inpaint", "prediction", "onnxruntime", "6"}));
    EXPECT_EQ(events[0].tags.value("inpaint.compute_units"), QStringLiteral("cpuOnly"));
    EXPECT_EQ(events[0].extras.value("error_code"), QStringLiteral("6"));

    // Another code, domain or stage is another fingerprint.
    Failure otherCode = first;
    otherCode.errorCode = 7;
    Failure otherStage = first;
    otherStage.stage = FailureStage::output;
    reportInpaintFailure(otherCode, environment);
    reportInpaintFailure(otherStage, environment);
    // One event from the first pair, one for code 7 and one for the output stage make 3. Events
    // keep their order, so index 2 is the output failure.
    EXPECT_EQ(reporter->events().size(), 3u);
    EXPECT_EQ(reporter->events()[2].message, QStringLiteral("Inpaint failed at output"));
}

TEST_F(InpaintFailureReport, EachKindIsReportedOncePerRun) {
    const Failure loadFailed{FailureStage::modelLoad, QStringLiteral("loadFailed"), QStringLiteral("cpuAndGPU"),
                             QStringLiteral("onnxruntime"), 1};
    reportInpaintFailure(loadFailed, environment);
    reportInpaintFailure(loadFailed, environment);
    EXPECT_EQ(reporter->events().size(), 1u);
    EXPECT_EQ(inpaintLines().size(), 2);

    resetReportedInpaintFingerprintsForTesting();  // a new run of the program
    // The reset forgets the fingerprints but leaves the reporter's events alone, so the count goes
    // from 1 to 2.
    reportInpaintFailure(loadFailed, environment);
    EXPECT_EQ(reporter->events().size(), 2u);

    const Failure input{FailureStage::inputPreparation, QStringLiteral("sourceImageMissing"), {}, {}, {}};
    reportInpaintFailure(input);  // with this program's own version, build, system and architecture
    ASSERT_EQ(reporter->events().size(), 3u);
    const auto event = reporter->events()[2];
    EXPECT_EQ(event.message, QStringLiteral("Inpaint failed at inputPreparation"));
    // These values depend on the build and the machine, so they are compared with their live
    // sources instead of fixed text.
    EXPECT_EQ(event.extras.value("app_version"), AppInfo::version());
    EXPECT_EQ(event.tags.value("inpaint.arch"), QSysInfo::buildCpuArchitecture());
    EXPECT_FALSE(event.extras.value("os_version").isEmpty());
}

TEST_F(InpaintFailureReport, WithoutAReporterFailuresAreStillLogged) {
    // Replaces the fixture's recorder with nothing, so reporting has to cope with a null reporter
    // and still reach the log.
    setCrashReporter(nullptr);
    reportInpaintFailure({FailureStage::output, QStringLiteral("outputMissing"), {}, {}, {}}, environment);
    EXPECT_EQ(inpaintLines().size(), 1);
}
