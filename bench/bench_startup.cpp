// Start-up time of the application: the program is launched with
// QUILL_STARTUP_PROBE=1, which prints its marks from main() to the first exposed
// window and the idle loop after it, and then quits. Ten launches per platform:
// offscreen always, and the X server of DISPLAY when there is one (run the
// program under `xvfb-run -a` for Xvfb). Reported time: main() to idle; counters:
// main() to the first exposure, and the whole launch as the parent sees it (exec,
// loading, start-up, quit).
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

struct Marks {
    double exposed = -1;
    double idle = -1;
};

Marks launch(const QString& platform, const QString& home, double& wallMs) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILL_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // A settings and data home of its own, so every launch starts alike.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    process.setProcessEnvironment(env);
    QElapsedTimer wall;
    wall.start();
    process.start(QStringLiteral(QUILL_APP_BINARY), {});
    process.waitForFinished(60000);
    wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    Marks marks;
    for (const QByteArray& line : process.readAllStandardError().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || parts[0] != "startup") continue;
        if (parts[1] == "exposed") marks.exposed = parts[2].toDouble();
        if (parts[1] == "idle") marks.idle = parts[2].toDouble();
    }
    return marks;
}

void BM_Startup(benchmark::State& state, const char* platform) {
    if (QString::fromLatin1(platform) == QLatin1String("xcb") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no DISPLAY: run under xvfb-run -a");
        return;
    }
    QTemporaryDir home;
    for (auto _ : state) {
        double wallMs = 0;
        const Marks marks = launch(QString::fromLatin1(platform), home.path(), wallMs);
        if (marks.idle < 0) {
            state.SkipWithError("the program printed no idle mark");
            return;
        }
        state.SetIterationTime(marks.idle / 1000.0);
        state.counters["exposed_ms"] = marks.exposed;
        state.counters["wall_ms"] = wallMs;
    }
}

BENCHMARK_CAPTURE(BM_Startup, offscreen, "offscreen")
    ->UseManualTime()->Iterations(1)->Repetitions(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, xcb, "xcb")->UseManualTime()->Iterations(1)->Repetitions(10)->Unit(benchmark::kMillisecond);

}  // namespace
