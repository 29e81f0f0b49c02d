// The program: the application object, the shell's start-up, the event loop.
#include "App/AppShell.h"
#include "App/QuillmarrowApplication.h"

int main(int argc, char** argv) {
    quill::QuillmarrowApplication app(argc, argv);
    quill::AppShell::start();
    return app.exec();
}
