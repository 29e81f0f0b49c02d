#include "Inpainting/InpaintMaskFiles.h"
#include "Platform/AtomicFile.h"
#include "Support/AllocationStatistics.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>

using namespace quill;

namespace {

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
    ASSERT_TRUE(test::writeFile(withFile.hidden, "not a folder"));
    EXPECT_FALSE(ensureHiddenMaskFolder(withFile.hidden));
    EXPECT_EQ(test::readFile(withFile.hidden), "not a folder");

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
    ASSERT_TRUE(test::writeFile(folder.second, maskFile(3, 2, 255)));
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
    ASSERT_TRUE(test::writeFile(withFile.hidden, "user data"));
    ASSERT_TRUE(writeInpaintMaskFile(withFile.photo, 3, 2, kPainted).has_value());
    EXPECT_EQ(test::readFile(withFile.hidden), "user data");
    EXPECT_EQ(InpaintMaskCodec::decode(test::readFile(withFile.second))->bytes, kPainted);

    // A link to another folder: nothing is written, read or deleted through it.
    PhotoFolder withLink;
    test::TempDir elsewhere;
    const QString planted = elsewhere.file(QStringLiteral("photo.tif.msk"));
    ASSERT_TRUE(test::writeFile(planted, maskFile(3, 2, 255)));
    ASSERT_TRUE(QFile::link(elsewhere.path(), withLink.hidden));
    EXPECT_FALSE(readInpaintMaskFile(withLink.photo).has_value());
    ASSERT_TRUE(writeInpaintMaskFile(withLink.photo, 3, 2, kPainted).has_value());
    EXPECT_TRUE(QFileInfo::exists(withLink.second));
    EXPECT_EQ(readInpaintMaskFile(withLink.photo)->bytes, kPainted);
    EXPECT_TRUE(deleteInpaintMaskFiles(withLink.photo).has_value());
    EXPECT_TRUE(QFileInfo::exists(planted));
    EXPECT_EQ(test::readFile(planted), maskFile(3, 2, 255));
    EXPECT_FALSE(QFileInfo::exists(withLink.second));
}

TEST(InpaintMaskFiles, ReadingTakesTheFirstCandidateThatDecodes) {
    PhotoFolder folder;
    ASSERT_TRUE(ensureHiddenMaskFolder(folder.hidden));
    ASSERT_TRUE(test::writeFile(folder.first, maskFile(3, 2, 0)));
    ASSERT_TRUE(test::writeFile(folder.second, maskFile(3, 2, 255)));
    EXPECT_EQ(readInpaintMaskFile(folder.photo)->bytes, std::vector<std::uint8_t>(6, 0));

    ASSERT_TRUE(test::writeFile(folder.first, "QMMK damaged"));
    EXPECT_EQ(readInpaintMaskFile(folder.photo)->bytes, std::vector<std::uint8_t>(6, 255));

    // A size that does not fit the photo is skipped before anything is inflated.
    ASSERT_TRUE(test::writeFile(folder.first, maskFile(4, 4, 255)));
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
    EXPECT_TRUE(deleteInpaintMaskFiles(folder.photo).has_value());  // nothing there: nothing happens
    EXPECT_FALSE(QFileInfo::exists(folder.hidden));

    ASSERT_TRUE(ensureHiddenMaskFolder(folder.hidden));
    ASSERT_TRUE(test::writeFile(folder.first, maskFile(3, 2, 255)));
    ASSERT_TRUE(test::writeFile(folder.second, maskFile(3, 2, 255)));
    EXPECT_TRUE(deleteInpaintMaskFiles(folder.photo).has_value());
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
    ASSERT_TRUE(test::writeFile(blocked.hidden, "file"));
    const QString blockedPhoto = blocked.dir.file(QString(246, QLatin1Char('p')) + QStringLiteral(".tif"));
    const auto tooLong = writeInpaintMaskFile(blockedPhoto, 3, 2, kPainted);
    ASSERT_FALSE(tooLong.has_value());
    EXPECT_EQ(tooLong.error().kind, InpaintMaskFileError::Kind::nameTooLong);
    const QString longestPhoto = folder.dir.file(QString(251, QLatin1Char('p')) + QStringLiteral(".tif"));
    EXPECT_EQ(writeInpaintMaskFile(longestPhoto, 3, 2, kPainted).error().kind, InpaintMaskFileError::Kind::nameTooLong);
    EXPECT_FALSE(readInpaintMaskFile(longestPhoto).has_value());
    EXPECT_TRUE(deleteInpaintMaskFiles(longestPhoto).has_value());

    const auto unencodable = writeInpaintMaskFile(folder.photo, 50001, 1, std::vector<std::uint8_t>(50001, 255));
    ASSERT_FALSE(unencodable.has_value());
    EXPECT_EQ(unencodable.error().kind, InpaintMaskFileError::Kind::encodeFailed);
    EXPECT_EQ(unencodable.error().codecError, InpaintMaskCodec::CodecError::sizeMismatch);
    EXPECT_FALSE(QFileInfo::exists(folder.first));

    // A write that fails (full disk, crash) leaves the previous mask file as it was.
    ASSERT_TRUE(writeInpaintMaskFile(folder.photo, 3, 2, kPainted).has_value());
    const QByteArray before = test::readFile(folder.first);
    setAtomicWriteHookForTesting([](const QString&) { return false; });
    const auto interrupted = writeInpaintMaskFile(folder.photo, 3, 2, std::vector<std::uint8_t>(6, 255));
    setAtomicWriteHookForTesting(nullptr);
    ASSERT_FALSE(interrupted.has_value());
    EXPECT_EQ(interrupted.error().kind, InpaintMaskFileError::Kind::writeFailed);
    EXPECT_EQ(test::readFile(folder.first), before);
}

// A hidden folder that holds a mask but cannot be written: the reader would keep
// returning that mask, so a save beside the photo and a delete both fail and leave
// every file as it was. Run through the access-check hook (root writes anywhere)
// and, where the test is unprivileged, through real folder permissions too.
TEST(InpaintMaskFiles, AMaskInAReadOnlyHiddenFolderBlocksSaveAndDelete) {
    struct Mode {
        const char* name;
        bool realPermissions;
    };
    std::vector<Mode> modes{{"injected check", false}};
    if (::geteuid() != 0) modes.push_back({"folder permissions", true});

    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        PhotoFolder folder;
        ASSERT_TRUE(writeInpaintMaskFile(folder.photo, 3, 2, std::vector<std::uint8_t>(6, 255)).has_value());
        const QByteArray stored = test::readFile(folder.first);
        ASSERT_FALSE(stored.isEmpty());

        const QString hidden = folder.hidden;
        if (mode.realPermissions)
            ::chmod(QFile::encodeName(hidden).constData(), 0500);
        else
            setMaskFolderAccessCheckForTesting([hidden](const QString& f) { return QDir::cleanPath(f) != hidden; });

        const auto saved = writeInpaintMaskFile(folder.photo, 3, 2, kPainted);
        const auto deleted = deleteInpaintMaskFiles(folder.photo);
        // Without a mask in the way the hidden folder's state does not matter: an
        // empty read-only hidden folder sends the mask beside the photo.
        PhotoFolder empty;
        ASSERT_TRUE(QDir(empty.dir.path()).mkdir(QStringLiteral(".Quillmarrow")));
        if (mode.realPermissions) ::chmod(QFile::encodeName(empty.hidden).constData(), 0500);
        const QString emptyHidden = empty.hidden;
        if (!mode.realPermissions)
            setMaskFolderAccessCheckForTesting([hidden, emptyHidden](const QString& f) {
                return QDir::cleanPath(f) != hidden && QDir::cleanPath(f) != emptyHidden;
            });
        const auto besideSaved = writeInpaintMaskFile(empty.photo, 3, 2, kPainted);

        setMaskFolderAccessCheckForTesting(nullptr);
        ::chmod(QFile::encodeName(hidden).constData(), 0700);
        ::chmod(QFile::encodeName(empty.hidden).constData(), 0700);

        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().kind, InpaintMaskFileError::Kind::maskInTheWay);
        EXPECT_EQ(saved.error().message, QStringLiteral("The hidden folder holds a mask but cannot be written"));
        ASSERT_FALSE(deleted.has_value());
        EXPECT_EQ(deleted.error().kind, InpaintMaskFileError::Kind::maskInTheWay);
        EXPECT_FALSE(QFileInfo::exists(folder.second));
        EXPECT_EQ(test::readFile(folder.first), stored);
        EXPECT_EQ(readInpaintMaskFile(folder.photo)->bytes, std::vector<std::uint8_t>(6, 255));

        ASSERT_TRUE(besideSaved.has_value());
        EXPECT_TRUE(QFileInfo::exists(empty.second));
        EXPECT_EQ(readInpaintMaskFile(empty.photo)->bytes, kPainted);
    }
}

// Temporaries of interrupted mask writes are recognisable and cleared by the next
// mask write into the same folder once they are old enough to belong to no write
// still running.
TEST(InpaintMaskFiles, LeftoverTemporariesAreRemovedByTheNextWrite) {
    PhotoFolder folder;
    ASSERT_TRUE(ensureHiddenMaskFolder(folder.hidden));
    // What crashes leave behind: temporaries of other photos' masks, old and fresh.
    const QString old = folder.dir.file(QStringLiteral(".Quillmarrow/.other.tif.msk.quilltmp-3k9z1"));
    const QString fresh = folder.dir.file(QStringLiteral(".Quillmarrow/.third.tif.msk.quilltmp-77"));
    const QString legacy = folder.dir.file(QStringLiteral(".Quillmarrow/.fourth.tif.msk.tmp-1a2b"));
    const QString sidecarTemporary = folder.dir.file(QStringLiteral(".Quillmarrow/.photo.tif.json.quilltmp-5"));
    for (const QString& path : {old, fresh, legacy, sidecarTemporary}) ASSERT_TRUE(test::writeFile(path, "partial"));
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 600, 0}};
    for (const QString& path : {old, legacy, sidecarTemporary})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    ASSERT_TRUE(writeInpaintMaskFile(folder.photo, 3, 2, kPainted).has_value());
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_TRUE(QFileInfo::exists(fresh));             // may belong to a write still running
    EXPECT_TRUE(QFileInfo::exists(sidecarTemporary));  // another kind's, left to the sidecar writes
    EXPECT_EQ(readInpaintMaskFile(folder.photo)->bytes, kPainted);
}

// Reading tells "no mask" from "a file that is no readable mask", which callers
// must leave alone rather than save over.
TEST(InpaintMaskFiles, StoredMaskReadTellsAbsentFromUnreadable) {
    PhotoFolder none;
    auto stored = readStoredInpaintMask(none.photo);
    EXPECT_FALSE(stored.mask.has_value());
    EXPECT_FALSE(stored.unreadableFound);

    PhotoFolder damagedBesideValid;  // the hidden one is damaged, the one beside reads
    ASSERT_TRUE(QDir(damagedBesideValid.dir.path()).mkdir(QStringLiteral(".Quillmarrow")));
    ASSERT_TRUE(test::writeFile(damagedBesideValid.first, maskFile(3, 2, 255).left(9)));
    ASSERT_TRUE(test::writeFile(damagedBesideValid.second, maskFile(3, 2, 255)));
    stored = readStoredInpaintMask(damagedBesideValid.photo);
    ASSERT_TRUE(stored.mask.has_value());
    EXPECT_EQ(stored.mask->bytes, std::vector<std::uint8_t>(6, 255));
    EXPECT_TRUE(stored.unreadableFound);

    PhotoFolder folderInTheWay;  // not a regular file
    ASSERT_TRUE(QDir(folderInTheWay.dir.path()).mkdir(QStringLiteral("photo.tif.quillmarrow.msk")));
    stored = readStoredInpaintMask(folderInTheWay.photo);
    EXPECT_FALSE(stored.mask.has_value());
    EXPECT_TRUE(stored.unreadableFound);

    PhotoFolder linkedFolder;  // nothing is read through a linked hidden folder
    test::TempDir elsewhere;
    ASSERT_TRUE(test::writeFile(elsewhere.file(QStringLiteral("photo.tif.msk")), "garbage"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), linkedFolder.hidden));
    stored = readStoredInpaintMask(linkedFolder.photo);
    EXPECT_FALSE(stored.mask.has_value());
    EXPECT_FALSE(stored.unreadableFound);
}

// A file in a mask's place that does not read as a mask is set aside, never
// overwritten or deleted, wherever it lies; a delete does the same.
TEST(InpaintMaskFiles, AGarbageMaskIsSetAsideNotOverwritten) {
    for (const bool hiddenUsable : {true, false}) {
        SCOPED_TRACE(hiddenUsable ? "hidden folder" : "beside the photo");
        PhotoFolder folder;
        if (hiddenUsable) {
            ASSERT_TRUE(test::writeFile(folder.first, "QMMK damaged by hand"));
        } else {
            ASSERT_TRUE(test::writeFile(folder.hidden, "not a folder"));
        }
        ASSERT_TRUE(test::writeFile(folder.second, "garbage beside"));
        ASSERT_TRUE(test::writeFile(folder.second + QStringLiteral(".unreadable"), "an earlier one"));
        ASSERT_TRUE(writeInpaintMaskFile(folder.photo, 3, 2, kPainted).has_value());
        ASSERT_TRUE(readInpaintMaskFile(folder.photo));
        EXPECT_EQ(readInpaintMaskFile(folder.photo)->bytes, kPainted);
        if (hiddenUsable) {
            EXPECT_EQ(test::readFile(folder.first + QStringLiteral(".unreadable")), "QMMK damaged by hand");
        }
        EXPECT_EQ(test::readFile(folder.second + QStringLiteral(".unreadable")), "an earlier one");
        EXPECT_EQ(test::readFile(folder.second + QStringLiteral(".unreadable-2")), "garbage beside");
    }
    PhotoFolder deleting;
    ASSERT_TRUE(test::writeFile(deleting.second, "garbage beside"));
    ASSERT_TRUE(deleteInpaintMaskFiles(deleting.photo).has_value());
    EXPECT_FALSE(QFileInfo::exists(deleting.second));
    EXPECT_EQ(test::readFile(deleting.second + QStringLiteral(".unreadable")), "garbage beside");
}

// A mask file of 50000 × 10737 pixels (the most the format takes) that is one long
// run of zeros: 65 KB on disk, 67 MB packed and 537 MB as mask bytes. Reading it
// for a photo of another size, telling whether it holds a mask before a save or a
// delete, and replacing it never inflate it into memory.
TEST(InpaintMaskFiles, AHugeMaskOfAnotherSizeIsNeverInflatedIntoMemory) {
    constexpr int kWidth = 50000, kHeight = 10737;
    const std::size_t packed = std::size_t(kHeight) * ((kWidth + 7) / 8);
    QByteArray file("QMMK\x01", 5);
    for (const std::uint32_t side : {std::uint32_t(kWidth), std::uint32_t(kHeight)})
        for (int i = 0; i < 4; ++i) file.append(char((side >> (8 * i)) & 0xFF));
    {
        std::vector<std::uint8_t> zeros(packed, 0), out(packed / 500);
        z_stream zs{};
        ASSERT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
        zs.next_in = zeros.data();
        zs.avail_in = uInt(zeros.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        file.append(reinterpret_cast<const char*>(out.data()), qsizetype(zs.total_out));
        deflateEnd(&zs);
    }
    ASSERT_LT(file.size(), 80 * 1024);
    ASSERT_EQ(InpaintMaskCodec::check(file).value(), (InpaintMaskCodec::MaskSize{kWidth, kHeight}));

    PhotoFolder folder;
    ASSERT_TRUE(QDir(folder.dir.path()).mkdir(QStringLiteral(".Quillmarrow")));
    const auto watched = [](const auto& step) {
        test::AllocationWatch watch;
        step();
        if (test::AllocationWatch::available()) {
            EXPECT_LT(watch.peakBytes(), std::size_t(8) << 20);
        }
    };
    ASSERT_TRUE(test::writeFile(folder.first, file));
    watched([&] {
        const StoredInpaintMask stored = readStoredInpaintMask(folder.photo, InpaintMaskCodec::MaskSize{3, 2});
        EXPECT_FALSE(stored.mask.has_value());
        EXPECT_TRUE(stored.otherSizeFound);
        EXPECT_FALSE(stored.unreadableFound);
    });
    EXPECT_EQ(test::readFile(folder.first), file);  // left as it is
    watched([&] { EXPECT_TRUE(writeInpaintMaskFile(folder.photo, 3, 2, kPainted).has_value()); });
    EXPECT_EQ(readInpaintMaskFile(folder.photo)->bytes, kPainted);

    ASSERT_TRUE(test::writeFile(folder.second, file));
    watched([&] { EXPECT_TRUE(deleteInpaintMaskFiles(folder.photo).has_value()); });
    EXPECT_FALSE(QFileInfo::exists(folder.first));
    EXPECT_FALSE(QFileInfo::exists(folder.second));
}
