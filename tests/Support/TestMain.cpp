// Main of every test program: a Qt application on the offscreen platform, and a
// process-wide isolation so no test reads or writes the user's own settings,
// data or caches.
#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"
#include "Support/QtHandOvers.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

// Leaks inside system libraries that tests cannot avoid; our own code gets no exemption.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libonnxruntime\n"
           "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libglib\n"
           "leak:libxkbcommon\n"
           "leak:libx265\n";
}
// ThreadSanitizer's suppressions for the libraries not built with it (tests/Support/tsan.supp)
// reach every program through ctest; the hand-overs Qt makes are marked by Support/QtHandOvers.
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    quill::test::TestApplication app(argc, argv);

    quill::test::TemporaryFolders folders(quill::test::isHelperCommandLine(app.arguments()));
    quill::AppPaths::setTestRoot(folders.root());
    quill::UserDefaults defaults(folders.root() + QStringLiteral("/settings.json"));
    quill::UserDefaults::setStandardForTesting(&defaults);
    quill::test::checkTemporaryFoldersAfterEachTest();

    const std::optional<int> helped = quill::test::runHelperFromCommandLine(app.arguments());
    const int result = helped ? *helped : RUN_ALL_TESTS();
    quill::UserDefaults::setStandardForTesting(nullptr);
    return result;
}
