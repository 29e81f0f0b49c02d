#include "Inpainting/InpaintMaskFiles.h"
#include "Platform/AtomicFile.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray maskFile(int width, int height, std::uint8_t value) {
    return *InpaintMaskCodec::encode(width, height, std::vector<std::uint8_t>(std::size_t(width * height), value));
}

// A photo in a fresh folder; the photo itself need not exist.
struct PhotoFolder {
    test::TempDir dir;
    QString photo = dir.file(QStringLiteral("photo.tif"));
    QString hidden = dir.file(QStringLiteral(".Quillmarrow"));
    QString first = dir.file(QStringLiteral(".Quillmarrow/photo.tif.msk"));
    QString second = dir.file(QStringLiteral("photo.tif.quillmarrow.msk"));
};

const std::vector<std::uint8_t> kPainted{0, 255, 255, 0, 0, 255};

}  // namespace

TEST(InpaintMaskFiles, CandidatesAreTheHiddenFolderThenBesideThePhoto) {
    const auto candidates = inpaintMaskFileURLs(QStringLiteral("/A/B/photo.tif"));
    EXPECT_EQ(candidates[0], QStringLiteral("/A/B/.Quillmarrow/photo.tif.msk"));
    EXPECT_EQ(candidates[1], QStringLiteral("/A/B/photo.tif.quillmarrow.msk"));
    EXPECT_EQ(hiddenMaskFolder(QStringLiteral("/A/B/photo.tif")), QStringLiteral("/A/B/.Quillmarrow"));
    EXPECT_EQ(inpaintMaskFileURLs(QStringLiteral("/scan.png"))[0], QStringLiteral("/.Quillmarrow/scan.png.msk"));
}

TEST(InpaintMaskFiles, EnsuringTheHiddenFolderCreatesItOrLeavesOtherEntriesAlone) {
    PhotoFolder folder;
    EXPECT_TRUE(ensureHiddenMaskFolder(folder.hidden));
    EXPECT_TRUE(QFileInfo(folder.hidden).isDir());
    EXPECT_TRUE(ensureHiddenMaskFolder(folder.hidden));  // an existing folder is fine

    PhotoFolder withFile;
    writeAll(withFile.hidden, "not a folder");
    EXPECT_FALSE(ensureHiddenMaskFolder(withFile.hidden));
    EXPECT_EQ(readAll(withFile.hidden), "not a folder");

    PhotoFolder withLink;
    test::TempDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), withLink.hidden));
    EXPECT_FALSE(ensureHiddenMaskFolder(withLink.hidden));

    if (::geteuid() != 0) {  // root may write anywhere
        PhotoFolder readOnly;
        ASSERT_TRUE(QDir(readOnly.dir.path()).mkdir(QStringLiteral(".Quillmarrow")));
        ::chmod(QFile::encodeName(readOnly.hidden).constData(), 0500);
        EXPECT_FALSE(ensureHiddenMaskFolder(readOnly.hidden));
        ::chmod(QFile::encodeName(readOnly.hidden).constData(), 0700);
    }
}

TEST(InpaintMaskFiles, WritingPrefersTheHiddenFolderAndRemovesTheOlderFileBeside) {
    PhotoFolder folder;
    writeAll(folder.second, maskFile(3, 2, 255));
    ASSERT_TRUE(writeInpaintMaskFile(folder.photo, 3, 2, kPainted).has_value());
    EXPECT_TRUE(QFileInfo(folder.hidden).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder.second));
    const auto mask = readInpaintMaskFile(folder.photo);
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->bytes, kPainted);
    EXPECT_EQ(QDir(folder.hidden).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("photo.tif.msk")});
}

TEST(InpaintMaskFiles, AnUnusableHiddenEntryIsNeverFollowed) {
    // A plain file: the mask goes beside the photo and the file is untouched.
    PhotoFolder withFile;
    writeAll(withFile.hidden, "user data");
    ASSERT_TRUE(writeInpaintMaskFile(withFile.photo, 3, 2, kPainted).has_value());
    EXPECT_EQ(readAll(withFile.hidden), "user data");
    EXPECT_EQ(InpaintMaskCodec::decode(readAll(withFile.second))->bytes, kPainted);

    // A link to another folder: nothing is written, read or deleted through it.
    PhotoFolder withLink;
    test::TempDir elsewhere;
    const QString planted = elsewhere.file(QStringLiteral("photo.tif.msk"));
    writeAll(planted, maskFile(3, 2, 255));
    ASSERT_TRUE(QFile::link(elsewhere.path(), withLink.hidden));
    EXPECT_FALSE(readInpaintMaskFile(withLink.photo).has_value());
    ASSERT_TRUE(writeInpaintMaskFile(withLink.photo, 3, 2, kPainted).has_value());
    EXPECT_TRUE(QFileInfo::exists(withLink.second));
    EXPECT_EQ(readInpaintMaskFile(withLink.photo)->bytes, kPainted);
    deleteInpaintMaskFiles(withLink.photo);
    EXPECT_TRUE(QFileInfo::exists(planted));
    EXPECT_EQ(readAll(planted), maskFile(3, 2, 255));
    EXPECT_FALSE(QFileInfo::exists(withLink.second));
}

TEST(InpaintMaskFiles, ReadingTakesTheFirstCandidateThatDecodes) {
    PhotoFolder folder;
    ASSERT_TRUE(ensureHiddenMaskFolder(folder.hidden));
    writeAll(folder.first, maskFile(3, 2, 0));
    writeAll(folder.second, maskFile(3, 2, 255));
    EXPECT_EQ(readInpaintMaskFile(folder.photo)->bytes, std::vector<std::uint8_t>(6, 0));

    writeAll(folder.first, "QMMK damaged");
    EXPECT_EQ(readInpaintMaskFile(folder.photo)->bytes, std::vector<std::uint8_t>(6, 255));

    // A size that does not fit the photo is skipped before anything is inflated.
    writeAll(folder.first, maskFile(4, 4, 255));
    EXPECT_EQ(readInpaintMaskFile(folder.photo, InpaintMaskCodec::MaskSize{3, 2})->width, 3);
    EXPECT_FALSE(readInpaintMaskFile(folder.photo, InpaintMaskCodec::MaskSize{5, 5}).has_value());

    // Something that is not a regular file is not read (a FIFO would block forever).
    QFile::remove(folder.second);
    QFile::remove(folder.first);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.first).constData(), 0600), 0);
    EXPECT_FALSE(readInpaintMaskFile(folder.photo).has_value());
}

TEST(InpaintMaskFiles, DeletingRemovesBothCandidatesAndIsSilentWithoutThem) {
    PhotoFolder folder;
    deleteInpaintMaskFiles(folder.photo);  // nothing there: nothing happens
    EXPECT_FALSE(QFileInfo::exists(folder.hidden));

    ASSERT_TRUE(ensureHiddenMaskFolder(folder.hidden));
    writeAll(folder.first, maskFile(3, 2, 255));
    writeAll(folder.second, maskFile(3, 2, 255));
    deleteInpaintMaskFiles(folder.photo);
    EXPECT_FALSE(QFileInfo::exists(folder.first));
    EXPECT_FALSE(QFileInfo::exists(folder.second));
    EXPECT_FALSE(readInpaintMaskFile(folder.photo).has_value());
}

TEST(InpaintMaskFiles, FailuresAreReportedCleanly) {
    // Near the 255-byte limit "<name>.msk" fits but "<name>.quillmarrow.msk" does not.
    PhotoFolder folder;
    const QString longPhoto = folder.dir.file(QString(246, QLatin1Char('p')) + QStringLiteral(".tif"));
    ASSERT_TRUE(writeInpaintMaskFile(longPhoto, 3, 2, kPainted).has_value());
    EXPECT_EQ(readInpaintMaskFile(longPhoto)->bytes, kPainted);

    PhotoFolder blocked;
    writeAll(blocked.hidden, "file");
    const QString blockedPhoto = blocked.dir.file(QString(246, QLatin1Char('p')) + QStringLiteral(".tif"));
    const auto tooLong = writeInpaintMaskFile(blockedPhoto, 3, 2, kPainted);
    ASSERT_FALSE(tooLong.has_value());
    EXPECT_EQ(tooLong.error().kind, InpaintMaskFileError::Kind::nameTooLong);
    const QString longestPhoto = folder.dir.file(QString(251, QLatin1Char('p')) + QStringLiteral(".tif"));
    EXPECT_EQ(writeInpaintMaskFile(longestPhoto, 3, 2, kPainted).error().kind, InpaintMaskFileError::Kind::nameTooLong);
    EXPECT_FALSE(readInpaintMaskFile(longestPhoto).has_value());
    deleteInpaintMaskFiles(longestPhoto);

    const auto unencodable = writeInpaintMaskFile(folder.photo, 50001, 1, std::vector<std::uint8_t>(50001, 255));
    ASSERT_FALSE(unencodable.has_value());
    EXPECT_EQ(unencodable.error().kind, InpaintMaskFileError::Kind::encodeFailed);
    EXPECT_EQ(unencodable.error().codecError, InpaintMaskCodec::CodecError::sizeMismatch);
    EXPECT_FALSE(QFileInfo::exists(folder.first));

    // A write that fails (full disk, crash) leaves the previous mask file as it was.
    ASSERT_TRUE(writeInpaintMaskFile(folder.photo, 3, 2, kPainted).has_value());
    const QByteArray before = readAll(folder.first);
    setAtomicWriteHookForTesting([](const QString&) { return false; });
    const auto interrupted = writeInpaintMaskFile(folder.photo, 3, 2, std::vector<std::uint8_t>(6, 255));
    setAtomicWriteHookForTesting(nullptr);
    ASSERT_FALSE(interrupted.has_value());
    EXPECT_EQ(interrupted.error().kind, InpaintMaskFileError::Kind::writeFailed);
    EXPECT_EQ(readAll(folder.first), before);
}
