/*
 * Runs the profile manager window against a real ProfileStore kept in an isolated settings
 * environment. Tests click the manager's buttons or its list, let the editor it opens save or
 * cancel, and then read the store to see what was kept. The editor works on its own copy, so the
 * store changes on save and not before. Closed editors are deleted later, so settle() has to run
 * before editor() is checked. The remaining tests cover the summary line and the notice for a save
 * that did not reach the disk.
 */
#include "Views/Profiles/ProfileManagerView.h"

#include "Model/ProfileStore.h"
#include "Platform/AtomicFile.h"
#include "Platform/L10n.h"
#include "Support/TestSupport.h"
#include "Views/Profiles/ProfileEditorView.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace quill;

namespace {

using P = ProfileStepPayload;

// Starts from newProfile(), so the profile has the same defaults as one made with the button, then
// sets the name and gives each step a fresh id.
EditProfile named(const char* name, std::vector<P::Value> steps = {}) {
    EditProfile p = ProfileManagerView::newProfile();
    p.name = QString::fromUtf8(name);
    for (auto& v : steps) p.steps.push_back(ProfileStep{QUuid::createUuid(), P{v}});
    return p;
}

// Gives each test an empty store without an active profile. Texts are replaced by their keys, so
// expectations such as "profile.newProfile" do not depend on a language.
class ProfileManagerViewTest : public ::testing::Test {
protected:
    ProfileManagerViewTest() {
        L10n::setKeysAsTextsForTesting(true);
        // A store on fresh settings comes with built-in profiles; they are cleared here so that
        // counts and indexes start at zero.
        store.setProfiles({});
        store.save();
        store.setActiveProfileID(std::nullopt);
    }
    ~ProfileManagerViewTest() override { L10n::resetForTesting(); }

    std::vector<QString> names() const {
        std::vector<QString> out;
        for (const EditProfile& p : store.profiles()) out.push_back(p.name);
        return out;
    }
    // Objects passed to deleteLater go only when their DeferredDelete event is delivered. No event
    // loop runs here, so the event is sent by hand.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Declared before the store, which is built from env.defaults(); members are constructed in
    // this order and destroyed in reverse.
    test::IsolatedEnvironment env;
    ProfileStore store{env.defaults()};
};

}  // namespace

TEST_F(ProfileManagerViewTest, NewProfilesAreAppendedAndCancelLeavesNoTrace) {
    ProfileManagerView manager(store);
    manager.show();
    EXPECT_TRUE(manager.emptyHint()->isVisible());
    EXPECT_TRUE(manager.footer()->isVisible());

    manager.newButton()->click();
    ASSERT_NE(manager.editor(), nullptr);
    manager.editor()->cancelButton()->click();
    settle();
    EXPECT_EQ(manager.editor(), nullptr);
    EXPECT_TRUE(store.profiles().empty());

    store.upsert(named("First"));
    // "First" was put into the store directly while the manager was open, so the list must follow
    // the store and not only its own edits.
    manager.newButton()->click();
    manager.editor()->saveButton()->click();
    settle();
    EXPECT_EQ(manager.editor(), nullptr);
    EXPECT_EQ(names(), (std::vector<QString>{"First", "profile.newProfile"}));
    EXPECT_FALSE(manager.emptyHint()->isVisible());
    EXPECT_EQ(manager.list()->count(), 2);

    // Editing keeps the place; removing a step and cancelling keeps the stored step.
    store.upsert(named("Third", {P::Look{}}));
    const QUuid first = store.profiles()[0].id;
    manager.editProfile(first);
    manager.editor()->nameField()->setText(QStringLiteral("Renamed"));
    // QLineEdit sends textEdited only for user input, not for setText, so the signal is emitted by
    // hand.
    emit manager.editor()->nameField()->textEdited(QStringLiteral("Renamed"));
    manager.editor()->saveButton()->click();
    settle();
    EXPECT_EQ(names(), (std::vector<QString>{"Renamed", "profile.newProfile", "Third"}));

    manager.editProfile(store.profiles()[2].id);
    manager.editor()->removeStep(store.profiles()[2].steps[0].id);
    // The step is gone from the editor's copy while the store still holds it; rejecting then
    // throws that copy away.
    EXPECT_TRUE(manager.editor()->profile().steps.empty());
    manager.editor()->reject();  // Escape
    settle();
    EXPECT_EQ(store.profiles()[2].steps.size(), 1u);
}

TEST_F(ProfileManagerViewTest, DeletingByButtonAndByKeyRemovesExactlyThoseProfiles) {
    store.setProfiles({named("A"), named("B"), named("C"), named("D")});
    store.save();
    store.setActiveProfileID(store.profiles()[0].id);
    ProfileManagerView manager(store);
    manager.show();
    EXPECT_NE(manager.list()->itemWidget(manager.list()->item(0))->findChild<QLabel*>("activeMark"), nullptr);
    EXPECT_EQ(manager.list()->itemWidget(manager.list()->item(1))->findChild<QLabel*>("activeMark"), nullptr);

    // C is selected, but the button clicked belongs to the row of A. Only A may go, so the button
    // acts on its row and not on the selection.
    manager.list()->item(2)->setSelected(true);
    manager.list()->itemWidget(manager.list()->item(0))->findChild<QToolButton*>("deleteButton")->click();
    settle();
    EXPECT_EQ(names(), (std::vector<QString>{"B", "C", "D"}));
    // The deleted profile was the active one, so the active id is cleared and does not point at a
    // missing profile.
    EXPECT_EQ(store.activeProfileID(), std::nullopt);
    ASSERT_EQ(manager.list()->selectedItems().size(), 1);  // the selection outlives the rebuilt rows
    EXPECT_EQ(manager.list()->selectedItems()[0]->data(Qt::UserRole).toUuid(), store.profiles()[1].id);

    manager.list()->clearSelection();
    manager.list()->item(0)->setSelected(true);
    // Rows 0 and 2 of B, C, D are selected, so the key removes B and D and leaves C.
    manager.list()->item(2)->setSelected(true);
    QTest::keyClick(manager.list(), Qt::Key_Delete);
    settle();
    EXPECT_EQ(names(), std::vector<QString>{"C"});
}

TEST_F(ProfileManagerViewTest, DeletedBuiltInProfileStaysGone) {
    test::IsolatedEnvironment fresh;
    {
        // Uses its own environment because the fixture has already emptied the other one. The
        // inner scope ends this store before a second one reads the same settings.
        ProfileStore seeded(fresh.defaults());
        ASSERT_FALSE(seeded.profiles().empty());
        ProfileManagerView manager(seeded);
        const QUuid builtIn = EditProfile::builtInJPEGExportID();
        for (int i = 0; i < manager.list()->count(); ++i)
            if (manager.list()->item(i)->data(Qt::UserRole).toUuid() == builtIn) manager.list()->item(i)->setSelected(true);
        manager.deleteSelected();
        settle();
    }
    // Loading must not seed the built-in profile again just because it is absent.
    ProfileStore reloaded(fresh.defaults());
    for (const EditProfile& p : reloaded.profiles()) EXPECT_NE(p.id, EditProfile::builtInJPEGExportID());
}

TEST_F(ProfileManagerViewTest, SummaryLines) {
    EditProfile six = named("Six", {P::BakeDenoise{}, P::FaceRestore{}, P::Colorize{}, P::AutoWhiteBalance{},
                                    P::FlipHorizontal{}, P::Vignette{}});
    six.naming = ProfileNamingStyle::dateSerial;
    QStringList parts{"profile.summaryCopiesOnly"};
    // Only the first four of the six steps are spelled out; the rest become "+2", followed by the
    // naming style.
    for (int i = 0; i < 4; ++i) parts << six.steps[std::size_t(i)].summary();
    parts << "+2" << title(ProfileNamingStyle::dateSerial);
    EXPECT_EQ(ProfileManagerView::summary(six), parts.join(QString::fromUtf8(" \u00B7 ")));

    EditProfile overwrite = named("Overwrite", {P::Vignette{}});
    // With copies off the naming style has no place in the summary, so the prefix set next must
    // not show up in the line.
    overwrite.copiesOnly = false;
    overwrite.naming = ProfileNamingStyle::prefix;
    EXPECT_EQ(ProfileManagerView::summary(overwrite),
              QStringLiteral("profile.summaryOverwrite") + QString::fromUtf8(" \u00B7 ") + overwrite.steps[0].summary());
}

// A save into a settings folder that cannot be written (read-only, full) is shown,
// and the notice goes once a later save reaches the disk.
TEST_F(ProfileManagerViewTest, ASaveThatCannotBeWrittenIsShown) {
    ProfileManagerView manager(store);
    manager.show();
    EXPECT_FALSE(manager.saveError()->isVisible());
    // The two errors strike at different steps: EROFS when the file is created, ENOSPC when it is
    // written. Both have to reach the notice.
    for (const int error : {EROFS, ENOSPC}) {
        setAtomicWriteFaultForTesting([error](const QString&, AtomicWriteStep step) {
            // The inner choice names the step that should fail, and the outer one returns the
            // error there and 0 elsewhere. For ENOSPC, create gives 0 and write gives ENOSPC.
            return step == (error == EROFS ? AtomicWriteStep::create : AtomicWriteStep::write) ? error : 0;
        });
        manager.newButton()->click();
        manager.editor()->saveButton()->click();
        settle();
        // The fault is global, so it is lifted before the checks; the next save then succeeds and
        // must hide the notice.
        setAtomicWriteFaultForTesting(nullptr);
        EXPECT_TRUE(manager.saveError()->isVisible()) << error;
        EXPECT_EQ(manager.saveError()->text(), QStringLiteral("profile.saveFailed"));
        manager.newButton()->click();
        manager.editor()->saveButton()->click();
        settle();
        EXPECT_FALSE(manager.saveError()->isVisible());
    }
}
