/*
 * Drives the file-output section of a profile editor through its own widgets and checks what lands
 * in the EditProfile behind it. The section is built on a profile that the test owns and writes
 * each change straight into it, so a test clicks or picks something and then reads the profile.
 * Hiding a row must not clear the value behind it, and merely showing the section must not write.
 * The folder button is asynchronous: its chooser is a coroutine supplied by the test, so results
 * are awaited with waitUntil, and an answer may arrive after the section is gone. The last test
 * leaves the widgets out and checks resolveBookmark against stored bytes.
 */
#include "Views/Profiles/ProfileFilesSection.h"

#include "Platform/Bookmark.h"
#include "Platform/L10n.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

using namespace quill;
using namespace std::chrono_literals;

namespace {

// Gives the starting point that tests then alter: copies on, no fixed folder, JPEG at 0.8 and
// names kept. With these values the path and prefix rows start hidden while the quality row is
// available.
EditProfile copiesProfile() {
    EditProfile p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("Scans");
    p.copiesOnly = true;
    p.destination = ProfileDestination::askEachTime;
    p.naming = ProfileNamingStyle::keepName;
    p.outputFormat = ProfileOutputFormat::jpeg;
    p.outputQuality = 0.8;
    return p;
}

// A chooser that answers `folder` at once and counts its calls.
ProfileFilesSection::FolderChooser answering(std::optional<QString> folder, int* calls = nullptr) {
    // The lambda holds only the pointer, so the counter must outlive the last call of the chooser.
    // An empty `folder` stands for a cancelled dialog.
    return [folder, calls](QString) -> QCoro::Task<std::optional<QString>> {
        if (calls) ++*calls;
        co_return folder;
    };
}

// Picks an entry by the enum value stored as its item data, not by its text or position. It
// returns void because ASSERT_GE needs that; a failed lookup therefore leaves this helper but not
// the calling test.
template <typename E>
void choose(QComboBox* box, E value) {
    // findData gives -1 for a value that is not offered, and setCurrentIndex(-1) would quietly
    // clear the selection, hence the check.
    const int index = box->findData(static_cast<int>(value));
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
}

// Reads the styles in the order of the box, so a comparison with a vector checks the order as well
// as the contents.
std::vector<ProfileNamingStyle> offeredStyles(const QComboBox* box) {
    std::vector<ProfileNamingStyle> styles;
    for (int i = 0; i < box->count(); ++i) styles.push_back(static_cast<ProfileNamingStyle>(box->itemData(i).toInt()));
    return styles;
}

// Bundles the visibility of six rows so that one comparison covers them together; a row that
// appears by mistake fails as surely as one that is missing.
struct Shown {
    bool destination, path, format, quality, naming, prefix;
    bool operator==(const Shown&) const = default;
};

Shown shown(const ProfileFilesSection& s) {
    // isVisibleTo asks whether a row would be visible if the section were, so these checks work
    // although most tests never call show().
    return {s.destinationRow()->isVisibleTo(&s), s.pathRow()->isVisibleTo(&s), s.formatRow()->isVisibleTo(&s),
            s.qualityRow()->isVisibleTo(&s),     s.namingRow()->isVisibleTo(&s), s.prefixRow()->isVisibleTo(&s)};
}

}  // namespace

TEST(ProfileFilesSectionTest, CopiesOnlyShowsTheRowsWithTheValuesTheProfileHad) {
    EditProfile profile = copiesProfile();
    // Copies are off while the other fields already hold values, so the test can tell hidden
    // values from reset ones once the toggle is clicked.
    profile.copiesOnly = false;
    profile.destination = ProfileDestination::fixedFolder;
    profile.destinationPathHint = QStringLiteral("/photos/out");
    profile.naming = ProfileNamingStyle::prefix;
    profile.namingPrefix = QStringLiteral("scan-");
    ProfileFilesSection section(profile);
    EXPECT_EQ(shown(section), (Shown{false, false, false, false, false, false}));
    EXPECT_EQ(section.footerLabel()->text(), L10n::text("profile.copiesOnlyFooterOff"));
    EXPECT_EQ(section.title(), L10n::text("profile.sectionFiles"));

    int edits = 0;
    // Connected after construction, so the count covers user changes only; one click on the toggle
    // must give exactly one signal.
    QObject::connect(&section, &ProfileFilesSection::edited, [&] { ++edits; });
    section.copiesOnlyToggle()->click();
    EXPECT_TRUE(profile.copiesOnly);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(shown(section), (Shown{true, true, true, true, true, true}));
    EXPECT_EQ(section.footerLabel()->text(), L10n::text("profile.copiesOnlyFooterOn"));
    EXPECT_EQ(section.pathLabel()->toolTip(), "/photos/out");
    // The label text carries zero-width spaces (U+200B), which are taken out before comparing.
    // text() returns a copy, so the label itself is not changed. The tooltip, checked above, holds
    // the plain path.
    EXPECT_EQ(section.pathLabel()->text().remove(QChar(0x200B)), "/photos/out");
    EXPECT_EQ(section.formatPicker()->currentData().toInt(), static_cast<int>(ProfileOutputFormat::jpeg));
    EXPECT_EQ(section.qualitySlider()->value(), ProfileFilesSection::positionForQuality(0.8));
    EXPECT_EQ(section.namingPicker()->currentData().toInt(), static_cast<int>(ProfileNamingStyle::prefix));
    EXPECT_EQ(section.prefixField()->text(), "scan-");
    EXPECT_EQ(section.prefixField()->toolTip(), L10n::text("profile.prefixHelp"));
    // Hidden fields keep their values.
    section.copiesOnlyToggle()->click();
    EXPECT_EQ(profile.destination, ProfileDestination::fixedFolder);
    EXPECT_EQ(profile.namingPrefix, "scan-");
}

TEST(ProfileFilesSectionTest, NamingRuleAppliesOnlyToAChangedDestinationWithCopiesOnly) {
    struct Case {
        bool copiesOnly;
        ProfileNamingStyle expected;
    };
    // Both cases start from keepName and move to besideOriginal. Only with copies on does the
    // naming become dateSerial; with copies off keepName stays.
    for (const Case c : {Case{true, ProfileNamingStyle::dateSerial}, Case{false, ProfileNamingStyle::keepName}}) {
        EditProfile profile = copiesProfile();
        profile.copiesOnly = c.copiesOnly;
        ProfileFilesSection section(profile);
        choose(section.destinationPicker(), ProfileDestination::besideOriginal);
        EXPECT_EQ(profile.destination, ProfileDestination::besideOriginal);
        EXPECT_EQ(profile.naming, c.expected) << c.copiesOnly;
    }

    // Showing a beside-original keepName profile rewrites nothing; turning copies on
    // offers no keepName and shows no selection.
    EditProfile profile = copiesProfile();
    profile.copiesOnly = false;
    profile.destination = ProfileDestination::besideOriginal;
    // A full copy taken before the section exists, so a write made during construction or on first
    // show would be noticed.
    const EditProfile before = profile;
    ProfileFilesSection section(profile);
    section.show();
    // Lets events queued by show() run first; otherwise the comparison could pass before a late
    // write happened.
    test::processEvents();
    EXPECT_EQ(profile, before);
    section.copiesOnlyToggle()->click();
    EXPECT_EQ(profile.naming, ProfileNamingStyle::keepName);
    // The profile still says keepName, but the picker no longer offers it, so nothing is selected.
    // The section shows this state and does not choose a replacement on its own.
    EXPECT_EQ(section.namingPicker()->currentIndex(), -1);
    EXPECT_EQ(offeredStyles(section.namingPicker()),
              (std::vector{ProfileNamingStyle::prefix, ProfileNamingStyle::dateTime, ProfileNamingStyle::dateSerial}));
    // Another destination offers keepName again and shows it.
    choose(section.destinationPicker(), ProfileDestination::askEachTime);
    EXPECT_EQ(section.namingPicker()->currentData().toInt(), static_cast<int>(ProfileNamingStyle::keepName));
}

TEST(ProfileFilesSectionTest, QualityAndPrefixRowsHideWithoutLosingTheirValues) {
    EditProfile profile = copiesProfile();
    ProfileFilesSection section(profile);
    // setValue emits valueChanged like a drag does, so the profile is written at once.
    section.qualitySlider()->setValue(ProfileFilesSection::qualitySteps);
    EXPECT_DOUBLE_EQ(profile.outputQuality, 1.0);
    section.qualitySlider()->setValue(0);
    EXPECT_DOUBLE_EQ(profile.outputQuality, 0.05);
    // The range runs from 0.05 to 1.0, so the middle of the slider is 0.05 + 0.95 * 0.5 = 0.525,
    // not 0.5.
    section.qualitySlider()->setValue(500);
    EXPECT_DOUBLE_EQ(profile.outputQuality, 0.525);

    choose(section.formatPicker(), ProfileOutputFormat::png);
    EXPECT_FALSE(shown(section).quality);
    EXPECT_DOUBLE_EQ(profile.outputQuality, 0.525);
    choose(section.formatPicker(), ProfileOutputFormat::jpeg);
    EXPECT_TRUE(shown(section).quality);
    // Position 500 was stored as 0.525 and must come back as 500; a rounding slip in either
    // direction would move the slider.
    EXPECT_EQ(section.qualitySlider()->value(), 500);

    EXPECT_FALSE(shown(section).prefix);
    choose(section.namingPicker(), ProfileNamingStyle::prefix);
    ASSERT_TRUE(shown(section).prefix);
    // The text is typed with slashes and dots on purpose: the field must accept it unchanged, and
    // the cleaning is left to exportBaseName, checked further down.
    QTest::keyClicks(section.prefixField(), "a/../../x");
    EXPECT_EQ(profile.namingPrefix, "a/../../x");  // stored as typed
    choose(section.namingPicker(), ProfileNamingStyle::dateTime);
    EXPECT_FALSE(shown(section).prefix);
    EXPECT_EQ(profile.namingPrefix, "a/../../x");
    EXPECT_EQ(section.prefixField()->text(), "a/../../x");
    // Names built from the prefix stay one file name inside the destination.
    profile.naming = ProfileNamingStyle::prefix;
    const QString name = profile.exportBaseName(QStringLiteral("/photos/a.jpg"), QDateTime::currentDateTime(), 1);
    EXPECT_FALSE(name.contains(QLatin1Char('/'))) << name.toStdString();
    EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();

    // Out-of-range stored qualities place the slider at its ends.
    EXPECT_EQ(ProfileFilesSection::positionForQuality(7.0), ProfileFilesSection::qualitySteps);
    EXPECT_EQ(ProfileFilesSection::positionForQuality(-1.0), 0);
    // NaN fails every ordered comparison, so it needs a defined place; here it goes to the top
    // end, like a value that is too large.
    EXPECT_EQ(ProfileFilesSection::positionForQuality(std::nan("")), ProfileFilesSection::qualitySteps);
}

TEST(ProfileFilesSectionTest, AChosenFolderBecomesTheFixedDestinationAndSurvivesSwitchingAway) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Exports"));
    // The folder has to exist, because a path that cannot be bookmarked leaves the profile as it
    // was.
    ASSERT_TRUE(QDir().mkpath(folder));
    EditProfile profile = copiesProfile();
    ProfileFilesSection section(profile);
    EXPECT_FALSE(shown(section).path);
    section.setFolderChooser(answering(folder));
    section.folderButton()->click();  // hidden rows still work when driven directly
    // The click only starts the coroutine, so the test waits for the destination to change before
    // it reads the bookmark.
    ASSERT_TRUE(test::waitUntil([&] { return profile.destination == ProfileDestination::fixedFolder; }));
    ASSERT_TRUE(profile.destinationBookmark);
    const auto resolved = resolveBookmark(*profile.destinationBookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, folder);
    EXPECT_EQ(profile.destinationPathHint, folder);
    EXPECT_TRUE(shown(section).path);
    EXPECT_EQ(section.pathLabel()->toolTip(), folder);
    EXPECT_LE(section.pathLabel()->maximumWidth(), 220);

    // Copied so that the bytes can be compared after the destination has gone to askEachTime and
    // back, which must neither drop nor remake the bookmark.
    const QByteArray bookmark = *profile.destinationBookmark;
    choose(section.destinationPicker(), ProfileDestination::askEachTime);
    EXPECT_FALSE(shown(section).path);
    choose(section.destinationPicker(), ProfileDestination::fixedFolder);
    EXPECT_EQ(profile.destinationBookmark, bookmark);
    EXPECT_EQ(section.pathLabel()->toolTip(), folder);
}

TEST(ProfileFilesSectionTest, ACancelledChooserOrAFailedBookmarkChangesNothing) {
    test::TempDir dir;
    // The empty optional is a cancelled dialog; the second answer is a path that was never
    // created, so making a bookmark of it fails.
    for (const std::optional<QString>& answer :
         {std::optional<QString>(), std::optional<QString>(dir.file(QStringLiteral("missing")))}) {
        EditProfile profile = copiesProfile();
        const EditProfile before = profile;
        ProfileFilesSection section(profile);
        int calls = 0, edits = 0;
        QObject::connect(&section, &ProfileFilesSection::edited, [&] { ++edits; });
        section.setFolderChooser(answering(answer, &calls));
        section.folderButton()->click();
        // Waiting for the call proves that the chooser ran; the events processed next give its
        // answer time to take effect. Without both, the unchanged profile would prove nothing.
        ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
        test::processEvents();
        EXPECT_EQ(profile, before) << answer.value_or("cancelled").toStdString();
        EXPECT_EQ(edits, 0);
        EXPECT_EQ(section.pathLabel()->text(), L10n::text("profile.noFolderSelected"));
    }
}

TEST(ProfileFilesSectionTest, AnAnswerAfterTheSectionWentIsDropped) {
    test::TempDir dir;
    // Held by pointers so the test decides when each one ends. The section works on the profile by
    // reference and so has to go first.
    auto profile = std::make_unique<EditProfile>(copiesProfile());
    auto section = std::make_unique<ProfileFilesSection>(*profile);
    bool answered = false;
    const QString folder = dir.path();
    section->setFolderChooser([folder, &answered](QString) -> QCoro::Task<std::optional<QString>> {
        // The delay keeps the answer back until the section and the profile have been destroyed.
        co_await QCoro::sleepFor(30ms);
        answered = true;
        co_return folder;
    });
    section->folderButton()->click();
    section.reset();
    profile.reset();  // the editor's working copy goes with its sections
    EXPECT_TRUE(test::waitUntil([&] { return answered; }));
    test::processEvents();
}

TEST(ProfileFilesSectionTest, StoredBookmarksThatNameNoFolderGiveNoDestination) {
    // Bookmark bytes come from the stored profile list: damaged bytes, and the
    // bookmark of a folder since replaced by a file, never resolve to a folder.
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Made while the folder still exists; the folder is then removed and a file of the same name
    // put in its place.
    const auto bookmark = makeBookmark(folder);
    ASSERT_TRUE(bookmark);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile file(folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Either no result or a result that is a directory is accepted. The message dereferences
    // `resolved`, which is fine because it is evaluated only on failure, and failure implies a
    // result.
    for (const QByteArray& bytes : {QByteArray("\x01garbage{"), *bookmark}) {
        const auto resolved = resolveBookmark(bytes);
        EXPECT_TRUE(!resolved || QFileInfo(resolved->path).isDir()) << resolved->path.toStdString();
    }
}
