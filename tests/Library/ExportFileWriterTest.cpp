#include "Library/ExportFileWriter.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quill;

// An export clears the temporaries that killed writes left in its folder, of any
// kind, once they are old enough that no write can still be running; younger ones
// and every other file stay.
TEST(ExportFileWriter, AnExportClearsStaleTemporariesFromItsFolder) {
    test::TempDir dir;
    const auto make = [&](const QString& name, std::time_t age) {
        ASSERT_TRUE(test::writeFile(dir.file(name), "partial"));
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir.file(name)).constData(), times, 0), 0);
    };
    make(QStringLiteral(".a.jpg.quilltmp-1k3"), 3600);
    make(QStringLiteral(".b.png.quilltmp-zz"), 3600);
    make(QStringLiteral(".c.jpg.quilltmp-7"), 10);  // young: a write may still be running
    make(QStringLiteral("d.jpg"), 3600);
    make(QStringLiteral(".notes"), 3600);
    const auto written = writeNewExportFile(dir.path(), QStringLiteral("e"), QStringLiteral("jpg"), "bytes");
    ASSERT_TRUE(written);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".c.jpg.quilltmp-7", ".notes", "d.jpg", "e.jpg"}));
}
