/*
 * Brings the process into one fixed state on the first call, then turns a fatal Qt message or a
 * broken property into an abort, which libFuzzer records as a crash.
 */
#include "FuzzSupport.h"

#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// Leaks inside system libraries that the targets cannot avoid (as in the tests).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libglib\n"
           "leak:libx265\n";
}

namespace quill::fuzz {
namespace {

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

}  // namespace

void prepare() {
    // The initialiser of a static local runs once, so later inputs pay only for its guard.
    static const bool ready = [] {
        qInstallMessageHandler(quietMessages);
        // QCoreApplication keeps references to argc and argv, so both must live as long as it
        // does.
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
        static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/quillmarrow-fuzz-XXXXXX"));
        AppPaths::setTestRoot(root.path());
        // Built after root, so at exit it is destroyed before root removes the folder holding its
        // file.
        static UserDefaults defaults(root.filePath(QStringLiteral("settings.ini")));
        UserDefaults::setStandardForTesting(&defaults);
        return true;
    }();
    (void)ready;
}

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "Property failed: %s\n", what);
    std::abort();
}

}  // namespace quill::fuzz
