// Main of the journey program: the application started as the program's own main()
// starts it (the application object, the hand-over check, the shell's start, the
// event loop), in a home of its own with a folder of test photos, and the journeys
// (GoogleTest tests) run from the event loop's first turn, driving the real windows.
//
// The home is a fresh temporary folder, removed at the end, unless
// QUILL_JOURNEY_ROOT names one: a journey that restarts the program runs its
// second half as a helper process (test::Helper) on the same home. Run one journey
// per process (--gtest_filter): the application starts once per process.
#include "App/AppShell.h"
#include "App/QuillmarrowApplication.h"
#include "App/StartupProbe.h"
#include "Journeys/JourneySupport.h"
#include "Support/TestSupport.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include <sched.h>
#include <sys/mount.h>

// Leaks inside system libraries that tests cannot avoid; our own code gets no exemption.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libonnxruntime\n"
           "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libglib\n"
           "leak:libxkbcommon\n"
           "leak:libxcb\n"
           "leak:libX11\n"
           "leak:libx265\n";
}
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

int main(int argc, char** argv) {
    // Line by line, so that a journey stopped by ctest's timeout still shows how far it came.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A journey that mounts (a read-only folder) does so in a namespace of its own,
    // entered before any thread starts so that every thread of the program sees it.
    // Where that is not permitted, the journey's own mount fails and it is skipped.
    if (qEnvironmentVariableIsSet("QUILL_JOURNEY_OWN_MOUNTS") && ::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    std::optional<QTemporaryDir> fresh;
    QString root = qEnvironmentVariable("QUILL_JOURNEY_ROOT");
    if (root.isEmpty()) {
        fresh.emplace(QDir::tempPath() + QStringLiteral("/quillmarrow-journey-XXXXXX"));
        root = fresh->path();
    }
    quill::journey::prepareHome(root);

    quill::StartupProbe::begin();
    quill::QuillmarrowApplication app(argc, argv);
    quill::StartupProbe::mark("application");
    quill::journey::seedBatchProfile();  // the person's own data, there before the program starts
    const QStringList paths;
    if (quill::AppShell::handOverToRunningInstance(paths)) {
        std::fprintf(stderr, "journeys: another instance took the launch\n");
        return 3;
    }
    quill::StartupProbe::finishAtFirstExposure();
    quill::AppShell::start(paths);
    quill::StartupProbe::mark("shell");

    int result = 1;
    QTimer::singleShot(0, &app, [&] {
        const std::optional<int> helped = quill::test::runHelperFromCommandLine(app.arguments());
        result = helped ? *helped : RUN_ALL_TESTS();
        QCoreApplication::exit(result);
    });
    app.exec();
    quill::AppShell::stop();
    // The application's destructor waits for the pool's tasks too, but inside Qt, where
    // ThreadSanitizer cannot see it: waited for here, the tasks' ends are ordered before
    // the destruction of the statics they read.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
