/*
 * Checks what happens when a window picks a profile through applyActiveProfile. The picked id goes
 * to the profile store, the photo is run through the fake editor session, and a warning may come
 * first through the window's WorkspaceUi. The table test sets up store, editor and status line,
 * awaits the pick, then compares all three with the expected row. The remaining tests cover the id
 * reaching the settings, a window created without a WorkspaceUi, and a window destroyed while its
 * warning is still open.
 */
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryTestSupport.h"
#include "Model/ProfileStore.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

using namespace quill;

namespace {

using P = ProfileStepPayload;

// Gives the profile and its steps fresh random ids, so the tests must compare against these
// objects and never against fixed ids. The values are moved out of the vector, which is the
// function's own copy.
EditProfile profileNamed(const char* name, std::vector<P::Value> steps) {
    EditProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = QString::fromLatin1(name);
    for (auto& value : steps) profile.steps.push_back({QUuid::createUuid(), P{std::move(value)}});
    return profile;
}

// What matters in these four is whether they have steps: archive and portrait have one each,
// webExport and printExport have none. The id in unknown belongs to no profile, so it stands for a
// stored choice whose profile is not in the list.
const EditProfile archive = profileNamed("Archive", {P::Vignette{0.3}});
const EditProfile portrait = profileNamed("Portrait", {P::BakeDenoise{}});
const EditProfile webExport = profileNamed("Web", {});
const EditProfile printExport = profileNamed("Print", {});
const QUuid unknown = QUuid::createUuid();

// An empty id equals no profile's id, so both "none" and an unknown id fall through to the default
// string.
QString nameOf(std::optional<QUuid> id) {
    for (const EditProfile* p : {&archive, &portrait, &webExport, &printExport})
        if (p->id == id) return p->name;
    return {};
}

// Copied flag by flag into the fake editor. In the table either unsaved or pixelBake is enough to
// bring the warning, provided a photo is open.
struct Photo {
    bool open = true;
    bool unsaved = false;
    bool pixelBake = false;
};

}  // namespace

// Each pick from the chip bar: whether the warning comes, what becomes active, and
// whether the photo is run or only told. A completed pick clears the window's status
// line; a declined or repeated pick changes nothing at all.
TEST(ActiveProfileChoice, APickRunsAnnouncesOrAsksFirst) {
    // An empty before, chosen or activeAfter means that no profile is active, which differs from
    // an id the store does not know.
    struct Case {
        const char* name;
        std::optional<QUuid> before;
        std::optional<QUuid> chosen;
        Photo photo;
        std::optional<bool> answer;  // set: the warning is expected, answered so
        std::optional<QUuid> activeAfter;
        int runs;                                // applyProfileAdjustments calls
        std::optional<StatusMessage> status;     // the editor's status afterwards
        bool completes;                          // the window's status line cleared
    };
    const Photo edited{true, true, false};
    const Photo baked{true, false, true};
    const Photo clean{true, false, false};
    // Both warning flags are set although no photo is open, so its row shows that they count for
    // nothing then.
    const Photo none{false, true, true};
    // The rows follow two rules. The warning comes when the new profile has steps, differs from
    // the active one, and the open photo is edited or baked. The editor runs when the old or the
    // new profile has steps: archive to none gives 1 run, while webExport to printExport gives 0
    // runs and a status message instead.
    const std::vector<Case> cases{
        {"none to a profile without steps", {}, webExport.id, edited, {}, webExport.id, 0,
         StatusMessage("status.profileExportPreset", {"Web"}), true},
        {"edited photo, warning declined", {}, archive.id, edited, false, {}, 0, {}, false},
        {"edited photo, warning confirmed", {}, archive.id, edited, true, archive.id, 1, {}, true},
        {"baked photo, warning confirmed", {}, archive.id, baked, true, archive.id, 1, {}, true},
        {"clean photo runs at once", {}, archive.id, clean, {}, archive.id, 1, {}, true},
        {"no photo: active, the editor has nothing to run", {}, archive.id, none, {}, archive.id, 1, {}, true},
        {"steps to none", archive.id, {}, edited, {}, {}, 1, {}, true},
        {"the active chip again", archive.id, archive.id, edited, {}, archive.id, 0, {}, false},
        {"none again", {}, {}, edited, {}, {}, 0, {}, false},
        {"no steps to no steps", webExport.id, printExport.id, edited, {}, printExport.id, 0,
         StatusMessage("status.profileExportPreset", {"Print"}), true},
        {"steps to no steps, no warning", archive.id, webExport.id, edited, {}, webExport.id, 1, {}, true},
        {"steps to steps, edited", archive.id, portrait.id, baked, true, portrait.id, 1, {}, true},
        {"no steps to none", webExport.id, {}, edited, {}, {}, 0, StatusMessage("status.noProfileManual"), true},
        {"an unknown id is stored and taken as none", {}, unknown, edited, {}, unknown, 0,
         StatusMessage("status.noProfileManual"), true},
        {"an unknown active id to none", unknown, {}, edited, {}, {}, 0, StatusMessage("status.noProfileManual"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for every row, so the counted runs and recorded warnings belong to this pick
        // alone.
        test::WorkspaceFixture f;
        f.profiles.setProfiles({archive, portrait, webExport, printExport});
        // Set directly on the store before the window is made, so the starting state does not
        // itself count as a pick.
        f.profiles.setActiveProfileID(c.before);
        const auto m = f.make();
        auto& editor = f.editorOf(*m);
        editor.photo = c.photo.open;
        editor.unsaved = c.photo.unsaved;
        editor.pixelBake = c.photo.pixelBake;
        if (c.answer) f.ui->profileAnswers.push_back(*c.answer);
        // A leftover error serves as a marker: a completed pick must clear both text and flag, a
        // declined or repeated one must leave both.
        m->setStatusText(QStringLiteral("Copy failed"));
        m->setStatusIsError(true);

        // Runs the event loop until the pick has ended, so the checks below see its final state.
        QCoro::waitFor(m->applyActiveProfile(c.chosen));

        // Compares the whole list, so a missing warning, a second one or one naming the wrong
        // profile fails.
        EXPECT_EQ(f.ui->profileWarnings, c.answer ? QStringList{nameOf(c.chosen)} : QStringList{});
        EXPECT_EQ(f.profiles.activeProfileID(), c.activeAfter);
        EXPECT_EQ(editor.profileApplications, c.runs);
        EXPECT_EQ(editor.status, c.status);
        EXPECT_EQ(m->statusText(), c.completes ? std::nullopt : std::optional(QStringLiteral("Copy failed")));
        EXPECT_EQ(m->statusIsError(), !c.completes);
    }
}

// The choice is kept by the shared store: a new store over the same settings has it.
TEST(ActiveProfileChoice, TheChosenProfileIsStored) {
    test::WorkspaceFixture f;
    f.profiles.setProfiles({archive, webExport});
    f.profiles.save();
    const auto m = f.make();
    QCoro::waitFor(m->applyActiveProfile(archive.id));

    // The first store is still alive and is not saved again after the pick, so the id can get here
    // only if the pick itself wrote it to the settings.
    ProfileStore reloaded(f.environment.defaults());
    EXPECT_EQ(reloaded.activeProfileID(), std::optional(archive.id));
}

// A window without panels cannot ask: an edited photo keeps its edits and the
// previous profile stays active.
TEST(ActiveProfileChoice, WithoutPanelsTheWarningIsDeclined) {
    test::WorkspaceFixture f;
    f.profiles.setProfiles({archive});
    // The null pointer takes the place of the WorkspaceUi. Archive has a step and the photo is
    // unsaved, the combination that asks first in the table above.
    const auto m = MacWorkspaceModel::create({f.editors, nullptr, &f.profiles});
    auto& editor = f.editorOf(*m);
    editor.photo = true;
    editor.unsaved = true;

    QCoro::waitFor(m->applyActiveProfile(archive.id));

    EXPECT_EQ(f.profiles.activeProfileID(), std::nullopt);
    EXPECT_EQ(editor.profileApplications, 0);
}

// A window closed while its warning is shown: the answer that comes afterwards
// changes neither the store nor the editor.
TEST(ActiveProfileChoice, AWindowClosedDuringTheWarningIsLeftAlone) {
    // Keeps the question open by polling every 2 ms until the test sets answered, then says yes. A
    // yes is the answer that would change the store and run the editor if the window were still
    // there.
    class HeldWarning final : public WorkspaceUi {
    public:
        bool shown = false;
        bool answered = false;
        QCoro::Task<std::optional<QString>> chooseFolder(QString) override { co_return std::nullopt; }
        void beep() override {}
        QCoro::Task<bool> confirmProfileApply(QString) override {
            shown = true;
            while (!answered) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            co_return true;
        }
    };
    test::WorkspaceFixture f;
    f.profiles.setProfiles({archive});
    auto ui = std::make_shared<HeldWarning>();
    auto m = MacWorkspaceModel::create({f.editors, ui, &f.profiles});
    auto& editor = f.editorOf(*m);
    editor.photo = true;
    editor.unsaved = true;

    // A QCoro task starts running when it is called, so the pick has already reached the warning
    // when this returns and is suspended in its polling loop.
    auto picking = m->applyActiveProfile(archive.id);
    ASSERT_TRUE(ui->shown);
    // The window goes before the answer is given. The test's own shared pointer keeps ui alive for
    // the suspended question.
    m.reset();
    ui->answered = true;
    // Lets the pick resume and finish; without this the checks would pass simply because the
    // answer had not been handled yet.
    QCoro::waitFor(std::move(picking));

    EXPECT_EQ(f.profiles.activeProfileID(), std::nullopt);
    EXPECT_EQ(editor.profileApplications, 0);
}
