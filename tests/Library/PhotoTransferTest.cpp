#include "Library/PhotoTransfer.h"

#include "Library/CompanionFiles.h"
#include "Library/FileOperationJournal.h"
#include "Platform/AppInfo.h"
#include "Platform/AppPaths.h"
#include "Platform/FileOps.h"
#include "Support/FileInventory.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

namespace {

struct Transfer {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    test::TrashSandbox sandbox{dir.path()};
    QString from = dir.file(QStringLiteral("photos/a.jpg"));
    QString to = dir.file(QStringLiteral("else/a.jpg"));

    Transfer() {
        EXPECT_TRUE(test::writeFile(from, "photo"));
        for (const CompanionLocation& l : companionLocations(from)) EXPECT_TRUE(test::writeFile(l.path, l.path.toUtf8()));
        QDir().mkpath(dir.file(QStringLiteral("else")));
    }
    // Intent records left behind.
    int records() const {
        int n = 0;
        for (QDirIterator it(env.root(), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++n;
        return n;
    }
    test::FileInventory inventory() const { return test::FileInventory::take({dir.path()}); }
    // Whether the photo and each of its companions are at `photo` (and only there).
    void expectTogetherAt(const QString& photo, const test::FileInventory& before) const {
        const test::FileInventory after = inventory();
        EXPECT_EQ(after.hashAt(photo), before.hashAt(from));
        const auto original = companionLocations(from);
        const auto now = companionLocations(photo);
        for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(after.hashAt(now[i].path), before.hashAt(original[i].path)) << i;
    }
};

}  // namespace

// Whatever stands in the way at the target (an earlier photo's edits that cannot
// be moved out of the way, a hidden folder that is a link or cannot be written, a
// full disk, a source folder the companions cannot leave), the photo stays with
// its edits and nothing is lost; the error says the edits are why.
TEST(PhotoTransfer, APhotoGoesWithItsEditsOrNotAtAll) {
    enum class Obstacle { leftoverThatCannotGo, linkedHiddenFolder, readOnlyTargetHiddenFolder, fullDisk, readOnlySource };
    for (const bool copy : {false, true}) {
        for (const Obstacle obstacle : {Obstacle::leftoverThatCannotGo, Obstacle::linkedHiddenFolder,
                                        Obstacle::readOnlyTargetHiddenFolder, Obstacle::fullDisk,
                                        Obstacle::readOnlySource}) {
            if (copy && obstacle == Obstacle::readOnlySource) continue;  // a copy only reads the source
            SCOPED_TRACE(testing::Message() << "copy " << copy << " obstacle " << int(obstacle));
            Transfer t;
            const auto targets = companionLocations(t.to);
            if (obstacle == Obstacle::leftoverThatCannotGo) {
                ASSERT_TRUE(test::writeFile(targets[0].path, "an earlier a.jpg's edits"));
            }
            if (obstacle == Obstacle::linkedHiddenFolder) {
                QDir().mkpath(t.dir.file(QStringLiteral("elsewhere")));
                ASSERT_TRUE(QFile::link(t.dir.file(QStringLiteral("elsewhere")), t.dir.file(QStringLiteral("else/.Quillmarrow"))));
            }
            const auto before = t.inventory();
            FileOps::setFaultForTesting([&](FileOps::Step step, const QString& target) {
                const bool companion = target.contains(QLatin1String(".quillmarrow")) || target.contains(QLatin1String(".Quillmarrow"));
                switch (obstacle) {
                case Obstacle::leftoverThatCannotGo: return step == FileOps::Step::trash ? EACCES : 0;
                case Obstacle::readOnlyTargetHiddenFolder:
                    return companion && target.startsWith(t.dir.file(QStringLiteral("else/.Quillmarrow"))) &&
                                   step != FileOps::Step::trash
                               ? EACCES
                               : 0;
                case Obstacle::fullDisk:
                    // Room for the photo and nothing more: a move goes across file systems.
                    if (!copy && step == FileOps::Step::rename) return EXDEV;
                    return companion && step == FileOps::Step::copy ? ENOSPC : 0;
                case Obstacle::readOnlySource:
                    return companion && (step == FileOps::Step::rename || step == FileOps::Step::link) ? EACCES : 0;
                case Obstacle::linkedHiddenFolder: return 0;
                }
                return 0;
            });
            const auto moved = transferPhoto(t.from, t.to, copy);
            FileOps::setFaultForTesting(nullptr);

            ASSERT_FALSE(moved);
            EXPECT_EQ(moved.error().kind, PhotoTransferError::Kind::companions) << moved.error().message.toStdString();
            const auto after = t.inventory();
            EXPECT_TRUE(test::lostContents(before, after).isEmpty());
            EXPECT_FALSE(QFileInfo::exists(t.to));
            t.expectTogetherAt(t.from, before);
            if (obstacle == Obstacle::leftoverThatCannotGo) {
                EXPECT_EQ(test::readFile(targets[0].path), "an earlier a.jpg's edits");
            }
            EXPECT_TRUE(QDir(t.dir.file(QStringLiteral("elsewhere"))).isEmpty());
            for (const QString& path : after.paths()) EXPECT_FALSE(path.contains(QLatin1String("quilltmp"))) << path.toStdString();
            EXPECT_EQ(t.records(), 0);
        }
    }
}

// A move or copy that goes through takes every companion along and sends an
// earlier photo's edits at the target to the Trash, so they are never read as
// this photo's.
TEST(PhotoTransfer, EditsGoAlongAndAnEarlierPhotosEditsGoToTheTrash) {
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "move");
        Transfer t;
        const auto targets = companionLocations(t.to);
        ASSERT_TRUE(test::writeFile(targets[2].path, "an earlier a.jpg's mask"));
        const auto before = t.inventory();
        ASSERT_TRUE(transferPhoto(t.from, t.to, copy));
        t.expectTogetherAt(t.to, before);
        const auto after = t.inventory();
        EXPECT_TRUE(test::lostContents(before, after).isEmpty());
        EXPECT_TRUE(after.isTrashed(before.hashAt(targets[2].path)));
        EXPECT_EQ(QFileInfo::exists(t.from), copy);
    }
}

// Killed after the photo arrived and before its companions followed: the next
// listing of either folder brings them to it (a listing of another folder leaves
// the record alone).
TEST(PhotoTransfer, TheNextListingFinishesATransferCutShort) {
    for (const bool copy : {false, true}) {
        for (const bool listTarget : {false, true}) {
            SCOPED_TRACE(testing::Message() << "copy " << copy << " list target " << listTarget);
            Transfer t;
            const auto before = t.inventory();
            setTransferInterruptionForTesting([](const QString&) { return false; });
            ASSERT_FALSE(transferPhoto(t.from, t.to, copy));
            setTransferInterruptionForTesting(nullptr);
            EXPECT_TRUE(QFileInfo::exists(t.to));
            EXPECT_FALSE(QFileInfo::exists(companionLocations(t.to)[0].path));

            repairInterruptedTransfers(t.dir.file(QStringLiteral("unrelated")));
            EXPECT_FALSE(QFileInfo::exists(companionLocations(t.to)[0].path));
            repairInterruptedTransfers(QFileInfo(listTarget ? t.to : t.from).path());
            t.expectTogetherAt(t.to, before);
            EXPECT_EQ(QFileInfo::exists(t.from), copy);
            if (copy) t.expectTogetherAt(t.from, before);
            EXPECT_TRUE(test::lostContents(before, t.inventory()).isEmpty());
            EXPECT_EQ(t.records(), 0);
        }
    }
}

// Each companion goes to its own kind of location, in the same folder or another;
// an earlier photo's leftovers at the target go to the Trash, whatever the source
// has of their kind; nothing is lost.
TEST(PhotoTransfer, CompanionsGoToTheirOwnKindOfLocationAndLeftoversToTheTrash) {
    for (const bool copy : {false, true}) {
        for (const bool otherFolder : {false, true}) {
            SCOPED_TRACE(testing::Message() << "copy " << copy << " other folder " << otherFolder);
            test::IsolatedEnvironment env;
            test::TempDir dir;
            test::TrashSandbox sandbox(dir.path());
            const QString source = dir.file(QStringLiteral("photos/a.jpg"));
            const QString target = dir.file(otherFolder ? QStringLiteral("else/b.jpg") : QStringLiteral("photos/b.jpg"));
            ASSERT_TRUE(test::writeFile(source, "photo"));
            const auto from = companionLocations(source);
            const auto to = companionLocations(target);
            for (int i : {0, 1, 3}) ASSERT_TRUE(test::writeFile(from[i].path, "source " + QByteArray::number(i)));
            if (otherFolder) {
                QDir().mkpath(QFileInfo(target).path());  // no hidden folder there yet
            } else {
                for (int i : {1, 2}) ASSERT_TRUE(test::writeFile(to[i].path, "left over " + QByteArray::number(i)));
            }
            const auto before = test::FileInventory::take({dir.path()});
            ASSERT_TRUE(transferPhoto(source, target, copy));
            const auto after = test::FileInventory::take({dir.path()});
            for (int i : {0, 1, 3}) {
                EXPECT_EQ(after.hashAt(to[i].path), before.hashAt(from[i].path)) << i;
                EXPECT_EQ(QFileInfo::exists(from[i].path), copy) << i;
            }
            EXPECT_FALSE(QFileInfo::exists(to[2].path));  // the leftover primary mask would be read as b's
            EXPECT_TRUE(test::lostContents(before, after).isEmpty());
            if (!otherFolder) {
                for (int i : {1, 2}) EXPECT_TRUE(after.isTrashed(before.hashAt(to[i].path))) << i;
            }
            for (const QString& path : after.paths())
                EXPECT_FALSE(path.contains(QLatin1String("quilltmp"))) << path.toStdString();
        }
    }
}

// Links are never carried or written through: a companion that is a link stays
// behind, one in a linked hidden folder is no companion, and a target whose hidden
// folder is a link refuses a photo whose companions would go there.
TEST(PhotoTransfer, LinksAreNeitherCarriedNorFollowed) {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    test::TrashSandbox sandbox(dir.path());
    const QString a = dir.file(QStringLiteral("p/a.jpg"));
    const QString b = dir.file(QStringLiteral("q/b.jpg"));
    ASSERT_TRUE(test::writeFile(a, "photo a"));
    QDir().mkpath(dir.file(QStringLiteral("q")));
    ASSERT_TRUE(test::writeFile(dir.file(QStringLiteral("elsewhere/secret.json")), "secret"));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere/secret.json")), companionLocations(a)[1].path));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere")), dir.file(QStringLiteral("p/.Quillmarrow"))));
    ASSERT_TRUE(test::writeFile(dir.file(QStringLiteral("elsewhere/a.jpg.json")), "through a linked folder"));
    ASSERT_TRUE(transferPhoto(a, b, false));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("q"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("b.jpg")});
    EXPECT_EQ(test::readFile(dir.file(QStringLiteral("elsewhere/a.jpg.json"))), "through a linked folder");
    EXPECT_EQ(test::readFile(dir.file(QStringLiteral("elsewhere/secret.json"))), "secret");

    const QString c = dir.file(QStringLiteral("r/c.jpg"));
    ASSERT_TRUE(test::writeFile(c, "photo c"));
    ASSERT_TRUE(test::writeFile(companionLocations(c)[0].path, "c 0"));
    QDir().mkpath(dir.file(QStringLiteral("s")));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere")), dir.file(QStringLiteral("s/.Quillmarrow"))));
    const auto refused = transferPhoto(c, dir.file(QStringLiteral("s/c.jpg")), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PhotoTransferError::Kind::companions);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("elsewhere/c.jpg.json"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("s/c.jpg"))));
}

namespace {

QString journalFolder() {
    return AppPaths::applicationSupport() + QLatin1Char('/') + AppInfo::folderName() + QStringLiteral("/FileOperations");
}

// The records kept by folder, every name of each.
QStringList recordPaths() {
    QStringList paths;
    for (QDirIterator it(AppPaths::applicationSupport(), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/FileOperationsByFolder/"))) paths.append(path);
    }
    return paths;
}

// A record as the earlier layout kept it, in one folder for all.
void writeRecord(const QJsonObject& record) {
    QDir().mkpath(journalFolder());
    EXPECT_TRUE(test::writeFile(journalFolder() + QStringLiteral("/hand-made.json"), QJsonDocument(record).toJson()));
}

// Leaves the intent record of a transfer cut short after the photo arrived.
void interruptAfterThePhoto(const QString& from, const QString& to, bool copy) {
    setTransferInterruptionForTesting([](const QString&) { return false; });
    EXPECT_FALSE(transferPhoto(from, to, copy));
    setTransferInterruptionForTesting(nullptr);
}

}  // namespace

// A record that no longer describes what is on disk (the photo moved back, another
// photo of the same size since at the target with edits of its own, or at the
// source) changes nothing: no photo and no edits are removed or replaced, and the
// record goes.
TEST(PhotoTransfer, AStaleRecordNeitherRemovesNorReplacesAnything) {
    enum class Since { anotherPhotoAtTheTarget, anotherPhotoAtTheSource };
    for (const Since since : {Since::anotherPhotoAtTheTarget, Since::anotherPhotoAtTheSource}) {
        SCOPED_TRACE(int(since));
        Transfer t;
        interruptAfterThePhoto(t.from, t.to, false);
        if (since == Since::anotherPhotoAtTheTarget) {
            ASSERT_TRUE(QFile::rename(t.to, t.from));  // the photo went back by hand
            ASSERT_TRUE(test::writeFile(t.to, "other"));  // the same size, another photo
            for (const CompanionLocation& l : companionLocations(t.to))
                ASSERT_TRUE(test::writeFile(l.path, "the other photo's " + l.path.toUtf8()));
        } else {
            ASSERT_TRUE(test::writeFile(t.from, "newer"));  // a new photo of the old name
        }
        const auto before = t.inventory();
        repairInterruptedTransfers(QFileInfo(t.to).path());
        repairInterruptedTransfers(QFileInfo(t.from).path());
        const auto after = t.inventory();
        EXPECT_TRUE(test::lostContents(before, after).isEmpty());
        EXPECT_EQ(after.hashAt(t.from), before.hashAt(t.from));
        EXPECT_EQ(after.hashAt(t.to), before.hashAt(t.to));
        for (const auto& locations : {companionLocations(t.from), companionLocations(t.to)})
            for (const CompanionLocation& l : locations) EXPECT_EQ(after.hashAt(l.path), before.hashAt(l.path)) << l.path.toStdString();
        EXPECT_EQ(t.records(), 0);
    }
}

// A move across file systems cut short between the copy and the removal of its
// source: the source goes to the Trash, never unlinked, once the photo and its
// edits are at the target.
TEST(PhotoTransfer, ASourceLeftByAMoveAcrossFileSystemsGoesToTheTrash) {
    Transfer t;
    const auto before = t.inventory();
    interruptAfterThePhoto(t.from, t.to, true);
    // The record of that copy is the record of such a move (rewritten in place: its
    // name in each folder's records is the same file).
    const QStringList paths = recordPaths();
    ASSERT_EQ(paths.size(), 4);  // by path and by identity, in each folder's records
    QJsonObject record = QJsonDocument::fromJson(test::readFile(paths[0])).object();
    record.insert(QStringLiteral("copy"), false);
    ASSERT_TRUE(test::writeFile(paths[0], QJsonDocument(record).toJson()));

    repairInterruptedTransfers(QFileInfo(t.to).path());
    const auto after = t.inventory();
    t.expectTogetherAt(t.to, before);
    EXPECT_FALSE(QFileInfo::exists(t.from));
    EXPECT_TRUE(after.isTrashed(before.hashAt(t.from)));
    EXPECT_TRUE(test::lostContents(before, after).isEmpty());
    EXPECT_EQ(t.records(), 0);
}

// Records that cannot be trusted: a path through "..", relative paths, a record
// from before fingerprints were kept where both files exist, one whose fingerprint
// is another file's. Nothing is removed or replaced and the record goes; so do
// entries that are no record at all (a link, a FIFO, a folder).
TEST(PhotoTransfer, RecordsThatCannotBeTrustedChangeNothingAndGo) {
    enum class Record { throughDotDot, relative, olderBothThere, foreignFingerprint };
    for (const Record kind : {Record::throughDotDot, Record::relative, Record::olderBothThere, Record::foreignFingerprint}) {
        SCOPED_TRACE(int(kind));
        test::IsolatedEnvironment env;
        test::TempDir dir;
        test::TrashSandbox sandbox(dir.path());
        const QString listed = dir.file(QStringLiteral("photos"));
        const QString to = listed + QStringLiteral("/a.jpg");
        const QString victim = dir.file(QStringLiteral("victim/a.jpg"));
        ASSERT_TRUE(test::writeFile(to, "photo"));
        ASSERT_TRUE(test::writeFile(victim, "other"));
        for (const CompanionLocation& l : companionLocations(victim)) ASSERT_TRUE(test::writeFile(l.path, l.path.toUtf8()));
        QJsonObject record{{QStringLiteral("from"), victim}, {QStringLiteral("to"), to}, {QStringLiteral("copy"), false}};
        if (kind == Record::throughDotDot) record.insert(QStringLiteral("from"), listed + QStringLiteral("/../victim/a.jpg"));
        if (kind == Record::relative) {
            record.insert(QStringLiteral("from"), QStringLiteral("victim/a.jpg"));
            record.insert(QStringLiteral("to"), QStringLiteral("photos/a.jpg"));
        }
        if (kind == Record::foreignFingerprint) {
            record.insert(QStringLiteral("operation"), QStringLiteral("transfer"));
            record.insert(QStringLiteral("size"), 5);
            record.insert(QStringLiteral("mtime"), 1'600'000'000);
            record.insert(QStringLiteral("mtimeNsec"), 0);
            record.insert(QStringLiteral("digest"), QString(64, QLatin1Char('0')));
            record.insert(QStringLiteral("companions"), QJsonArray{0, 1, 2, 3});
        }
        writeRecord(record);
        ASSERT_TRUE(QFile::link(victim, journalFolder() + QStringLiteral("/link.json")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(journalFolder() + QStringLiteral("/fifo.json")).constData(), 0600), 0);
        ASSERT_TRUE(QDir().mkpath(journalFolder() + QStringLiteral("/folder.json")));

        const auto before = test::FileInventory::take({dir.path()});
        repairInterruptedTransfers(listed);
        const auto after = test::FileInventory::take({dir.path()});
        EXPECT_EQ(after.files, before.files);
        EXPECT_TRUE(QDir(journalFolder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << QDir(journalFolder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    }
}

// A record written before fingerprints were kept is still finished where only
// one photo is there: the photo arrived and nothing is left at its old place.
TEST(PhotoTransfer, AnOlderRecordStillBringsTheEditsToAPhotoThatArrived) {
    Transfer t;
    const auto before = t.inventory();
    ASSERT_TRUE(QFile::rename(t.from, t.to));
    writeRecord(QJsonObject{{QStringLiteral("from"), t.from}, {QStringLiteral("to"), t.to}, {QStringLiteral("copy"), false}});
    repairInterruptedTransfers(QFileInfo(t.from).path());
    t.expectTogetherAt(t.to, before);
    EXPECT_EQ(t.records(), 0);
}

namespace {

// The photo "p/a.jpg" (below `root`) spelled another way: through a link to its
// own folder, to the folder from outside, to a parent of it, one or two levels
// deeper, through "..", as a link to the file or a hard link of it.
const QStringList kOtherSpellings = {
    QStringLiteral("p/self/a.jpg"),         QStringLiteral("p/abs/a.jpg"),      QStringLiteral("p/sub/up/a.jpg"),
    QStringLiteral("p/sub/deeper/up2/a.jpg"), QStringLiteral("alias/a.jpg"),    QStringLiteral("outer/p/a.jpg"),
    QStringLiteral("q/a.jpg"),              QStringLiteral("p/b.jpg"),          QStringLiteral("r/a.jpg"),
    QStringLiteral("p/h.jpg"),              QStringLiteral("p/sub/../a.jpg"),   QStringLiteral("alias/../p/a.jpg"),
};

void makeSpellings(const QString& root) {
    const auto link = [&](const QString& target, const QString& at) {
        QDir().mkpath(QFileInfo(root + QLatin1Char('/') + at).path());
        EXPECT_TRUE(QFile::link(target, root + QLatin1Char('/') + at)) << at.toStdString();
    };
    QDir().mkpath(root + QStringLiteral("/p/sub/deeper"));
    link(QStringLiteral("."), QStringLiteral("p/self"));
    link(root + QStringLiteral("/p"), QStringLiteral("p/abs"));
    link(QStringLiteral(".."), QStringLiteral("p/sub/up"));
    link(QStringLiteral("../.."), QStringLiteral("p/sub/deeper/up2"));
    link(root + QStringLiteral("/p"), QStringLiteral("alias"));
    link(root, QStringLiteral("outer"));
    link(root + QStringLiteral("/p/a.jpg"), QStringLiteral("q/a.jpg"));
    link(QStringLiteral("a.jpg"), QStringLiteral("p/b.jpg"));
    QDir().mkpath(root + QStringLiteral("/r"));
    for (const char* hard : {"/r/a.jpg", "/p/h.jpg"})
        EXPECT_EQ(::link(QFile::encodeName(root + QStringLiteral("/p/a.jpg")).constData(),
                         QFile::encodeName(root + QLatin1String(hard)).constData()),
                  0);
}

}  // namespace

// A record whose two ends name one file (the same photo under two spellings) is no
// transfer: no companion is moved, copied or trashed onto or away from the photo
// under another spelling, and the photo keeps every one of its names. Whichever
// end is the other spelling, for a move and a copy. A move between two hard links
// of the photo is one cut short between its link and its unlink: it is finished
// (the edits beside the target, the old name gone, nothing lost).
TEST(PhotoTransfer, ARecordWhoseEndsNameOneFileMovesNoCompanion) {
    const QStringList hardLinks = {QStringLiteral("r/a.jpg"), QStringLiteral("p/h.jpg")};
    std::vector<std::pair<QString, QString>> ends;
    for (const QString& other : kOtherSpellings) {
        ends.emplace_back(other, QStringLiteral("p/a.jpg"));
        ends.emplace_back(QStringLiteral("p/a.jpg"), other);
    }
    ends.emplace_back(QStringLiteral("p/self/a.jpg"), QStringLiteral("alias/a.jpg"));
    ends.emplace_back(QStringLiteral("q/a.jpg"), QStringLiteral("p/sub/deeper/up2/a.jpg"));
    ends.emplace_back(QStringLiteral("r/a.jpg"), QStringLiteral("outer/p/a.jpg"));
    for (const auto& [fromName, toName] : ends) {
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(testing::Message() << fromName.toStdString() << " -> " << toName.toStdString() << " copy " << copy);
            test::IsolatedEnvironment env;
            test::TempDir dir;
            test::TrashSandbox sandbox(dir.path());
            const QString root = QFileInfo(dir.path()).canonicalFilePath();
            const QString photo = root + QStringLiteral("/p/a.jpg");
            ASSERT_TRUE(test::writeFile(photo, "photo"));
            for (const CompanionLocation& l : companionLocations(photo)) ASSERT_TRUE(test::writeFile(l.path, l.path.toUtf8()));
            makeSpellings(root);
            const QString from = root + QLatin1Char('/') + fromName;
            const QString to = root + QLatin1Char('/') + toName;
            QJsonObject record{{QStringLiteral("operation"), QStringLiteral("transfer")},
                               {QStringLiteral("from"), from},
                               {QStringLiteral("to"), to},
                               {QStringLiteral("copy"), copy},
                               {QStringLiteral("companions"), QJsonArray{0, 1, 2, 3}}};
            FileFingerprint::of(photo)->writeTo(record);
            writeRecord(record);

            const auto before = test::FileInventory::take({root});
            for (const QString& folder : {QFileInfo(from).path(), QFileInfo(to).path(), root + QStringLiteral("/p")})
                repairInterruptedTransfers(folder);
            const auto after = test::FileInventory::take({root});
            if (!copy && (hardLinks.contains(fromName) || hardLinks.contains(toName))) {
                // The inventory names files by their real folders.
                const QString arrived = QFileInfo(QFileInfo(to).path()).canonicalFilePath() + QLatin1Char('/') +
                                        QFileInfo(to).fileName();
                EXPECT_FALSE(QFileInfo::exists(from));
                EXPECT_EQ(after.hashAt(arrived), before.hashAt(photo));
                for (std::size_t i = 0; i < 4; ++i)
                    EXPECT_EQ(after.hashAt(companionLocations(arrived)[i].path),
                              before.hashAt(companionLocations(photo)[i].path))
                        << i;
                EXPECT_TRUE(test::lostContents(before, after).isEmpty());
            } else {
                EXPECT_EQ(after.files, before.files);
            }
            EXPECT_TRUE(QDir(journalFolder()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
            EXPECT_TRUE(recordPaths().isEmpty());
        }
    }
}

// The same for a companion: one whose name at the target is another name of the
// source's file (a hard link: its own move by link and unlink cut short) is not
// trashed; it keeps the target's name alone, and the others follow.
TEST(PhotoTransfer, ACompanionIsNeverTrashedForAnotherNameOfItself) {
    for (const std::size_t linked : {std::size_t(1), std::size_t(2)}) {
        SCOPED_TRACE(linked);
        Transfer t;
        interruptAfterThePhoto(t.from, t.to, false);
        const auto sources = companionLocations(t.from);
        const auto targets = companionLocations(t.to);
        QDir().mkpath(QFileInfo(targets[linked].path).path());
        ASSERT_EQ(::link(QFile::encodeName(sources[linked].path).constData(), QFile::encodeName(targets[linked].path).constData()), 0);
        const auto before = t.inventory();
        repairInterruptedTransfers(QFileInfo(t.to).path());
        const auto after = t.inventory();
        EXPECT_FALSE(QFileInfo::exists(sources[linked].path));
        EXPECT_EQ(after.hashAt(targets[linked].path), before.hashAt(sources[linked].path));
        EXPECT_TRUE(test::lostContents(before, after).isEmpty());
        EXPECT_FALSE(after.isTrashed(before.hashAt(sources[linked].path)));
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (i == linked) continue;
            EXPECT_EQ(after.hashAt(targets[i].path), before.hashAt(sources[i].path)) << i;
            EXPECT_FALSE(QFileInfo::exists(sources[i].path)) << i;
        }
        EXPECT_EQ(t.records(), 0);
    }
}

namespace {

// Another run of the program moving one photo on a file system without a
// no-replace rename (every move a link, then an unlink of the old name).
// Arguments: the test root, the photo, the target, and the file step it dies
// before (counting every step of FileOps from 1; 0 runs to the end).
int linkedMoveHelper(const QStringList& arguments) {
    if (arguments.size() != 4) return 2;
    AppPaths::setTestRoot(arguments[0]);
    static int steps = 0;
    static int killAt = 0;
    killAt = arguments[3].toInt();
    FileOps::setFaultForTesting([](FileOps::Step step, const QString&) {
        if (++steps == killAt) ::_exit(3);
        return step == FileOps::Step::rename ? EINVAL : 0;
    });
    return transferPhoto(arguments[1], arguments[2], false) ? 0 : 1;
}
const test::Helper kLinkedMoveHelper("linked-move", linkedMoveHelper);

}  // namespace

// A move killed before each step in turn, where a move is a link then an unlink:
// the next listing of either folder leaves the photo under one name, with every
// edit beside it, and nothing lost. Killed between the photo's link and unlink,
// the photo is under both names with its edits at the old one; between a
// companion's, the companion is.
TEST(PhotoTransfer, AMoveByLinkAndUnlinkKilledAtAnyStepLeavesThePhotoWithItsEdits) {
    int killed = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE(at);
        Transfer t;
        const auto before = t.inventory();
        const auto results =
            test::runHelpers(QStringLiteral("linked-move"), {{t.env.root(), t.from, t.to, QString::number(at)}});
        ASSERT_EQ(results.size(), 1u);
        if (results[0] == 0) break;  // no step left to die before
        ASSERT_EQ(results[0], 3);
        ++killed;

        for (const QString& listed : {QFileInfo(t.to).path(), QFileInfo(t.from).path()}) repairInterruptedTransfers(listed);
        const bool moved = QFileInfo::exists(t.to);
        EXPECT_NE(moved, QFileInfo::exists(t.from));
        t.expectTogetherAt(moved ? t.to : t.from, before);
        for (const CompanionLocation& l : companionLocations(moved ? t.from : t.to))
            EXPECT_FALSE(QFileInfo::exists(l.path)) << l.path.toStdString();
        EXPECT_TRUE(test::lostContents(before, t.inventory()).isEmpty());
        EXPECT_EQ(t.records(), 0);
        ASSERT_LT(at, 40);
    }
    EXPECT_GE(killed, 15);  // the photo and four companions, three steps each
}
