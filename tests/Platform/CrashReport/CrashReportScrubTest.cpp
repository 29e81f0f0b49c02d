#include "Platform/CrashReport/CrashReportScrub.h"

#include <gtest/gtest.h>

using namespace quill;

TEST(CrashReportScrub, HomeFolderAndFileNamesAreTakenOut) {
    const QString home = QStringLiteral("/home/ann");
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open /home/ann/Photos/IMG_0042.JPG for reading", "Cannot open ~/Photos/<file> for reading"},
        {"sidecar \"/home/ann/Trip 2019/Beach day.heic\" unreadable", "sidecar \"~/Trip 2019/<file>\" unreadable"},
        {"'My Photo.jpg' failed", "'<file>' failed"},
        {"decode failed: portrait.png", "decode failed: <file>"},
        {"mask /tmp/x/a.quillmarrow.json (write)", "mask /tmp/x/<file> (write)"},
        {"/home/ann", "~"},
        {"/home/anna/x", "/home/anna/x"},  // another user's folder is not the home folder
        {"std::bad_alloc", "std::bad_alloc"},
        {"strength 3.5 out of range", "strength 3.5 out of range"},
        {"category org.quillmarrow.Quillmarrow.Inpaint", "category org.quillmarrow.Quillmarrow.Inpaint"},
        {"vector::_M_range_check: __n (which is 5) >= this->size() (which is 5)",
         "vector::_M_range_check: __n (which is 5) >= this->size() (which is 5)"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home), QString::fromUtf8(expected)) << text;
    EXPECT_EQ(scrubPersonalData(QStringLiteral("/x/y"), QStringLiteral("/")), QStringLiteral("/x/y"));
}
