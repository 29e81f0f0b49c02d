// The program: the application object, the shell's start-up, the event loop.
#include "App/AppShell.h"
#include "App/QuillmarrowApplication.h"
#include "App/StartupProbe.h"

// Runs one instance's life in order: paths are the arguments after the program name, and if a
// running instance takes them, this process returns 0 before the shell starts, so stop is not
// reached.
int main(int argc, char** argv) {
    quill::StartupProbe::begin();
    quill::QuillmarrowApplication app(argc, argv);
    quill::StartupProbe::mark("application");
    const QStringList paths = app.arguments().mid(1);
    if (quill::AppShell::handOverToRunningInstance(paths)) return 0;
    quill::StartupProbe::finishAtFirstExposure();
    quill::AppShell::start(paths);
    quill::StartupProbe::mark("shell");
    const int status = app.exec();
    quill::AppShell::stop();
    return status;
}
