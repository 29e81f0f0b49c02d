#include "Platform/CrashReport/CrashReportScrub.h"

#include <gtest/gtest.h>

using namespace quill;

TEST(CrashReportScrub, HomeFolderAndFileNamesAreTakenOut) {
    const QString home = QStringLiteral("/home/ann");
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open /home/ann/Photos/IMG_0042.JPG for reading", "Cannot open ~/<folder>/<file> for reading"},
        {"sidecar \"/home/ann/Trip 2019/Beach day.heic\" unreadable", "sidecar \"~/<folder>/<file>\" unreadable"},
        {"'My Photo.jpg' failed", "'<file>' failed"},
        {"decode failed: portrait.png", "decode failed: <file>"},
        {"mask /tmp/x/a.quillmarrow.json (write)", "mask /tmp/x/<file> (write)"},
        {"/home/ann", "~"},
        {"/home/anna/x", "/home/<user>/<name>"},  // another user's folder is not the home folder, but names one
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

// Below a known root nothing that could name the user stays: user names, folders,
// names without an extension, names with spaces and e-mail addresses.
TEST(CrashReportScrub, NothingBelowAKnownRootNamesTheUser) {
    const QString home = QStringLiteral("/home/ann");
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open /media/ann/USB STICK/DCIM/IMG_1.jpg: denied", "Cannot open /media/<user>/<folder>/<folder>/<file>: denied"},
        {"/run/media/ann/NAS/Sarah & Tom/beach.jpg failed", "/run/media/<user>/<folder>/<folder>/<file> failed"},
        {"read /home/ann/Mail/ann.smith@example.com/x.png", "read ~/<folder>/<folder>/<file>"},
        {"mask of \"/home/ann/Sarah & Tom <3/Wedding\" lost", "mask of \"~/<folder>/<name>\" lost"},
        {"/home/ann/Photos/Sarah & Tom.jpg for reading", "~/<folder>/<file> for reading"},
        {"folder /home/ann/Scans/Grandma unreadable", "folder ~/<folder>/<name> unreadable"},
        {"/Users/bob/Desktop/README", "/Users/<user>/<folder>/<name>"},
        {"/mnt/backup/Family/2019: gone", "/mnt/<folder>/<folder>/<name>: gone"},
        {"mailed to someone@mail.example.org today", "mailed to <address> today"},
        {"~/Pictures/x.jpg and /tmp/cache/y.jpg", "~/<folder>/<file> and /tmp/cache/<file>"},
        {"MacWorkspaceModel::~MacWorkspaceModel()", "MacWorkspaceModel::~MacWorkspaceModel()"},
        {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home), QString::fromUtf8(expected)) << text;
}
