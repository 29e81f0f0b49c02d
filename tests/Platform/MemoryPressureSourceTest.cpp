#include "Platform/MemoryPressureSource.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

using namespace quill;
using namespace std::chrono_literals;

namespace {

void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray meminfo(int totalKb, int availableKb) {
    return QStringLiteral("MemTotal:       %1 kB\nMemFree:        1 kB\nMemAvailable:   %2 kB\n")
        .arg(totalKb)
        .arg(availableKb)
        .toLatin1();
}

// Locations inside a temporary folder: a meminfo file and, when asked, a control
// group with a limit.
struct FakeProc {
    test::TempDir dir;
    MemoryPressureSource::Locations locations;
    FakeProc() {
        locations.systemPressure = dir.file(QStringLiteral("no-pressure"));
        locations.meminfo = dir.file(QStringLiteral("meminfo"));
        locations.selfCgroup = dir.file(QStringLiteral("cgroup"));
        locations.mounts = dir.file(QStringLiteral("mounts"));
        locations.samplingInterval = 10ms;
    }
    void setGroup(const QByteArray& max, const QByteArray& current) {
        QDir(dir.path()).mkpath(QStringLiteral("cg/app"));
        writeText(locations.selfCgroup, "12:memory:/\n0::/app\n");
        writeText(locations.mounts, "cgroup2 " + QFile::encodeName(dir.file(QStringLiteral("cg"))) + " cgroup2 rw 0 0\n");
        writeText(dir.file(QStringLiteral("cg/app/memory.max")), max);
        writeText(dir.file(QStringLiteral("cg/app/memory.current")), current);
    }
};

}  // namespace

TEST(MemoryPressureSource, FallingBelowTheLowShareFiresOnceUntilMemoryRecovers) {
    // Shares in order, and whether each fires.
    const std::vector<std::pair<double, bool>> steps = {
        {0.50, false}, {0.09, true},  {0.05, false}, {0.12, false}, {0.09, false},  // no recovery above 15 %
        {0.16, false}, {0.08, true},  {-1.0, false}, {0.20, false}, {0.10, false},  // exactly 10 % is not below
    };
    bool armed = true;
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(MemoryPressureSource::crossesLow(steps[i].first, armed), steps[i].second) << "step " << i;
}

TEST(MemoryPressureSource, AWakeUpIsAnEventOnlyWhenTheStallTotalGrewByTheTriggersStall) {
    // An idle machine: the kernel wakes a new trigger on the first few microseconds of stall.
    const QByteArray idle = "some avg10=0.00 avg60=0.00 avg300=0.04 total=11238232\n"
                            "full avg10=0.00 avg60=0.00 avg300=0.00 total=5957458\n";
    EXPECT_EQ(MemoryPressureSource::someStallTotal(idle), 11238232);
    EXPECT_EQ(MemoryPressureSource::someStallTotal("full avg10=0.00 total=5\n"), -1);
    EXPECT_EQ(MemoryPressureSource::someStallTotal("some avg10=0.00 total=x\n"), -1);
    EXPECT_EQ(MemoryPressureSource::someStallTotal(""), -1);

    // Stall totals read at registration and then at each wake-up, and whether each wake-up fires.
    std::int64_t last = MemoryPressureSource::someStallTotal(idle);
    const std::vector<std::pair<std::int64_t, bool>> wakeUps = {
        {11238238, false},            // the first wake-up after registering: 6 microseconds of stall
        {11238238 + 150000, true},    // exactly the trigger's 150 ms
        {11238238 + 299999, false},   // measured from the previous wake-up, not from registration
        {-1, true},                   // unreadable: as the kernel says
        {11900000, true},             // no previous reading to compare with
        {11900000 + 400000, true},
    };
    for (std::size_t i = 0; i < wakeUps.size(); ++i)
        EXPECT_EQ(MemoryPressureSource::confirmsTrigger(wakeUps[i].first, last), wakeUps[i].second) << "wake-up " << i;
}

TEST(MemoryPressureSource, AvailableShareIsTheSmallerOfTheSystemsAndTheGroupsLimit) {
    FakeProc proc;
    EXPECT_LT(MemoryPressureSource::availableShare(proc.locations), 0);  // nothing readable
    writeText(proc.locations.meminfo, meminfo(1000, 400));
    EXPECT_DOUBLE_EQ(MemoryPressureSource::availableShare(proc.locations), 0.4);
    proc.setGroup("max\n", "100\n");  // no limit: the system's share
    EXPECT_DOUBLE_EQ(MemoryPressureSource::availableShare(proc.locations), 0.4);
    proc.setGroup("1000\n", "950\n");
    EXPECT_DOUBLE_EQ(MemoryPressureSource::availableShare(proc.locations), 0.05);
    proc.setGroup("1000\n", "2000\n");  // over the limit reads as none left
    EXPECT_DOUBLE_EQ(MemoryPressureSource::availableShare(proc.locations), 0.0);
}

TEST(MemoryPressureSource, WithoutATriggerItSamplesAvailableMemoryAndFiresOnTheCrossing) {
    FakeProc proc;
    writeText(proc.locations.meminfo, meminfo(1000, 500));
    std::atomic<int> events{0};
    MemoryPressureSource source([&] { ++events; }, proc.locations);
    EXPECT_EQ(source.mode(), MemoryPressureSource::Mode::availableMemorySampling);
    EXPECT_TRUE(source.pressureFile().isEmpty());

    writeText(proc.locations.meminfo, meminfo(1000, 50));
    ASSERT_TRUE(test::waitUntil([&] { return events == 1; }));
    writeText(proc.locations.meminfo, meminfo(1000, 300));
    test::waitUntil([] { return false; }, 100ms);  // several samples above the line re-arm it
    writeText(proc.locations.meminfo, meminfo(1000, 20));
    ASSERT_TRUE(test::waitUntil([&] { return events == 2; }));

    source.simulate();
    EXPECT_EQ(events, 3);
}

TEST(MemoryPressureSource, NothingReadableWatchesNothingButSimulateStillCallsTheHandler) {
    FakeProc proc;
    int events = 0;
    MemoryPressureSource source([&] { ++events; }, proc.locations);
    EXPECT_EQ(source.mode(), MemoryPressureSource::Mode::none);
    source.simulate();
    EXPECT_EQ(events, 1);
}

TEST(MemoryPressureSource, TheSystemSourceChoosesATriggerOrSamplingAndStopsPromptly) {
    MemoryPressureSource source([] {});
    if (source.mode() == MemoryPressureSource::Mode::pressureTrigger)
        EXPECT_TRUE(source.pressureFile().endsWith(QStringLiteral("pressure/memory")) ||
                    source.pressureFile().endsWith(QStringLiteral("memory.pressure")));
    else
        EXPECT_EQ(source.mode(), MemoryPressureSource::Mode::availableMemorySampling);
}
