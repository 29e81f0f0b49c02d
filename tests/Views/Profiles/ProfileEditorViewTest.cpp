/*
 * Checks the profile editor in two ways: its static rules on plain profiles, meaning what can be
 * saved and which naming is stored, and a live editor whose steps are added and removed. Steps
 * come in directly or through the add-step sheet; both ways keep one step per kind and place a new
 * step by its phase, not by when it was added. Section titles are compared as text keys, so the
 * results do not depend on a language.
 */
#include "Views/Profiles/ProfileEditorView.h"

#include "Platform/L10n.h"
#include "Support/TestSupport.h"
#include "Views/Profiles/AddProfileStepView.h"
#include "Views/Profiles/ProfileManagerView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace quill;

namespace {

using P = ProfileStepPayload;
using K = ProfileStepKind;

// Gives each step its own id, since steps are removed by id and not by kind.
ProfileStep step(P::Value value) { return ProfileStep{QUuid::createUuid(), P{std::move(value)}}; }

// Keeps the order of the steps, so a comparison checks their order as well as their presence.
std::vector<K> kinds(const EditProfile& profile) {
    std::vector<K> out;
    for (const ProfileStep& s : profile.steps) out.push_back(s.kind());
    return out;
}

class ProfileEditorViewTest : public ::testing::Test {
protected:
    // Makes lookups return the key itself. The switch is static, so it is undone after each test
    // to keep it from reaching others.
    void SetUp() override { L10n::setKeysAsTextsForTesting(true); }
    void TearDown() override { L10n::resetForTesting(); }
    test::IsolatedEnvironment env;
};

}  // namespace

TEST_F(ProfileEditorViewTest, SaveNeedsANameAndAFolderAndKeepsTheNameAsTyped) {
    ProfileEditorView editor(ProfileManagerView::newProfile(), true);
    EXPECT_TRUE(editor.saveButton()->isEnabled());  // a new profile can be saved at once
    std::vector<EditProfile> saved;
    QObject::connect(&editor, &ProfileEditorView::saved, [&](const EditProfile& p) { saved.push_back(p); });

    const struct {
        const char* name;
        bool valid;
    } names[] = {{"   ", false}, {"\n\t ", false}, {"", false}, {" a ", true}};
    for (const auto& c : names) {
        editor.nameField()->setText(QString::fromUtf8(c.name));
        // Setting the text from code does not emit textEdited, which only typing does, so the
        // signal is sent by hand to make the editor take the name.
        emit editor.nameField()->textEdited(editor.nameField()->text());
        EXPECT_EQ(editor.saveButton()->isEnabled(), c.valid) << c.name;
    }
    editor.saveButton()->click();
    ASSERT_EQ(saved.size(), 1u);
    // Blanks are ignored only when judging whether there is a name; the saved name keeps its
    // spaces.
    EXPECT_EQ(saved[0].name, " a ");

    EditProfile folder = ProfileManagerView::newProfile();
    folder.destination = ProfileDestination::fixedFolder;
    // A fixed folder needs a bookmark as long as the profile makes copies only. With copiesOnly
    // off the missing bookmark no longer matters.
    EXPECT_FALSE(ProfileEditorView::isValid(folder));
    folder.destinationBookmark = QByteArray("bookmark");
    EXPECT_TRUE(ProfileEditorView::isValid(folder));
    folder.copiesOnly = false;
    folder.destinationBookmark.reset();
    EXPECT_TRUE(ProfileEditorView::isValid(folder));

    EditProfile keep = ProfileManagerView::newProfile();
    keep.naming = ProfileNamingStyle::keepName;
    // Keeping the name is stored only when copiesOnly is off; otherwise finished() replaces it
    // with the date and serial style.
    EXPECT_EQ(ProfileEditorView::finished(keep).naming, ProfileNamingStyle::dateSerial);
    keep.copiesOnly = false;
    EXPECT_EQ(ProfileEditorView::finished(keep).naming, ProfileNamingStyle::keepName);
    // Save hands the store the naming it stores: a blank prefix names copies like
    // their source as a kept name does.
    EditProfile blank = ProfileManagerView::newProfile();
    blank.naming = ProfileNamingStyle::prefix;
    blank.namingPrefix = QStringLiteral(" \t");
    EXPECT_EQ(ProfileEditorView::finished(blank).naming, ProfileNamingStyle::dateSerial);
    blank.namingPrefix = QStringLiteral("web-");
    EXPECT_EQ(ProfileEditorView::finished(blank).naming, ProfileNamingStyle::prefix);
}

TEST_F(ProfileEditorViewTest, AddingKeepsPhaseOrderAndOneStepPerKind) {
    EditProfile profile = ProfileManagerView::newProfile();
    ProfileEditorView editor(profile, true);
    // The header shows only while there are no steps and gives way to the sections after the first
    // one.
    EXPECT_TRUE(editor.stepsHeader()->isVisibleTo(&editor));

    editor.addStep(P{P::FaceRestore{}});
    EXPECT_FALSE(editor.stepsHeader()->isVisibleTo(&editor));
    EXPECT_EQ(editor.stepSectionTitles(), std::vector<QString>{"profileStep.faceRestore"});
    editor.addStep(P{P::Look{}});
    editor.addStep(P::defaultPayload(K::scale));
    EXPECT_EQ(kinds(editor.profile()), (std::vector{K::faceRestore, K::look, K::scale}));
    // Added last but placed second: the new step goes between faceRestore and look, as its phase
    // demands.
    editor.addStep(P{P::Colorize{}});
    EXPECT_EQ(kinds(editor.profile()), (std::vector{K::faceRestore, K::colorize, K::look, K::scale}));

    // The sheet: a present kind adds nothing, and the sheet closes either way.
    editor.show();
    editor.openAddStep();
    ASSERT_NE(editor.addStepSheet(), nullptr);
    EXPECT_FALSE(editor.addStepSheet()->row(K::look)->isEnabled());
    // Emitted directly because the row is disabled. This tests the editor's own check for a
    // present kind, and the step count stays at four.
    emit editor.addStepSheet()->added(P{P::Look{PhotoLook::gold, 0.5, 2}});
    // The sheet is deleted through a deferred delete event, which ordinary event processing
    // outside a running loop does not deliver. Without this line the sheet pointer could still be
    // set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editor.addStepSheet(), nullptr);
    EXPECT_EQ(editor.profile().steps.size(), 4u);
    editor.openAddStep();
    editor.addStepSheet()->cancelButton()->click();  // leaving the sheet lets it open again
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editor.addStepSheet(), nullptr);
    editor.openAddStep();
    ASSERT_NE(editor.addStepSheet(), nullptr);
    editor.addStepSheet()->row(K::vignette)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editor.addStepSheet(), nullptr);
    EXPECT_EQ(kinds(editor.profile()), (std::vector{K::faceRestore, K::colorize, K::look, K::vignette, K::scale}));
}

TEST_F(ProfileEditorViewTest, SectionsAreRebuiltOnlyWhenTheStepsChange) {
    EditProfile profile = ProfileManagerView::newProfile();
    profile.steps = {step(P::Look{}), ProfileStep{QUuid::createUuid(), P::defaultPayload(K::scale)}};
    ProfileEditorView editor(profile, false);
    // Kept to compare the widgets themselves: the same pointers afterwards mean that nothing was
    // rebuilt.
    const auto rows = editor.stepRows();
    ASSERT_EQ(rows.size(), 2u);
    editor.nameField()->setText(QStringLiteral("x"));
    editor.addStep(P{P::Look{}});  // present: nothing changes, the rows stay
    EXPECT_EQ(editor.stepRows(), rows);

    // The editor keeps the ids of the steps it was given, so an id from the local profile finds
    // the step. Removing the look leaves scale as the only section.
    editor.removeStep(profile.steps[0].id);
    EXPECT_EQ(kinds(editor.profile()), std::vector{K::scale});
    EXPECT_EQ(editor.stepSectionTitles(), std::vector<QString>{"profileStep.scale"});
}
