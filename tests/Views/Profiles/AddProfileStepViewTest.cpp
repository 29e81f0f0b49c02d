/*
 * Opens the sheet for adding a step to a profile, clicks its rows and checks which payloads it
 * emits. Kinds already in the profile are passed in and become disabled rows; a click on another
 * row emits a payload with starting values, drawn from the given sources where the kind needs
 * them. The sheet only reports a choice and stays open, since closing it is its owner's task.
 */
#include "Views/Profiles/AddProfileStepView.h"

#include "LUTLibrary/LUTStore.h"
#include "Model/ProfileStepCatalog.h"
#include "Platform/AppPaths.h"
#include "Platform/RawValue.h"
#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>

using namespace quill;

namespace {

// Holds a sheet with an empty LUT library and collects what it emits. The store is built from the
// folder and the cache, so both must be declared before it.
struct Sheet {
    test::TempDir library;
    LUTCubeCache cache;
    LUTStore store{library.path(), cache};
    std::unique_ptr<AddProfileStepView> view;
    std::vector<ProfileStepPayload> added;

    explicit Sheet(std::set<ProfileStepKind> existing) {
        AddProfileStepSources sources;
        sources.lutStore = &store;
        // A fixed answer keeps these tests independent of which model files are installed.
        sources.preferredFaceModel = [] { return FaceRestoreModelID::gfpgan12; };
        view = std::make_unique<AddProfileStepView>(std::move(existing), sources);
        QObject::connect(view.get(), &AddProfileStepView::added, [this](const ProfileStepPayload& p) { added.push_back(p); });
        view->show();
    }
};

// Merges the kinds of all catalog groups. A kind that belongs to no group is not offered and is
// left out here.
std::set<ProfileStepKind> offeredKinds() {
    std::set<ProfileStepKind> kinds;
    for (const auto& group : ProfileStepCatalog::groups()) kinds.insert(group.kinds.begin(), group.kinds.end());
    return kinds;
}

}  // namespace

TEST(AddProfileStepView, PresentKindsAreCheckedAndDisabledAndTheRestAdd) {
    Sheet sheet({ProfileStepKind::crop, ProfileStepKind::look});
    EXPECT_EQ(sheet.view->windowModality(), Qt::WindowModal);
    EXPECT_GE(sheet.view->width(), 340);
    EXPECT_GE(sheet.view->height(), 400);
    for (const ProfileStepKind kind : allCases<ProfileStepKind>()) {
        QAbstractButton* row = sheet.view->row(kind);
        // These two kinds exist in the enum but get no row, so looking them up gives null.
        if (kind == ProfileStepKind::dustScratch || kind == ProfileStepKind::bakeDeblur) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr) << rawValue(kind).toStdString();
        const bool present = kind == ProfileStepKind::crop || kind == ProfileStepKind::look;
        EXPECT_EQ(row->isEnabled(), !present);
    }
    // A programmatic click on a disabled button does nothing, just as a mouse click would.
    sheet.view->row(ProfileStepKind::crop)->click();
    EXPECT_TRUE(sheet.added.empty());

    sheet.view->row(ProfileStepKind::faceRestore)->click();
    sheet.view->row(ProfileStepKind::lut)->click();  // empty library: a fresh id, no name
    ASSERT_EQ(sheet.added.size(), 2u);
    // The model is the one named by preferredFaceModel above, which shows that the source was
    // consulted.
    EXPECT_EQ(sheet.added[0], (ProfileStepPayload{ProfileStepPayload::FaceRestore{FaceRestoreModelID::gfpgan12, 2}}));
    const auto* lut = sheet.added[1].get<ProfileStepPayload::LUT>();
    ASSERT_NE(lut, nullptr);
    EXPECT_FALSE(lut->id.isNull());
    EXPECT_TRUE(lut->name.isEmpty());
    EXPECT_TRUE(sheet.view->isVisible());  // the owner closes the sheet
}

TEST(AddProfileStepView, ANewFaceStepNamesTheBestInstalledFaceModel) {
    // The sheet as the profile editor opens it, with no sources of its own: the face
    // model is the preferred one among those installed (gfpgan14, then gfpgan12, then
    // gfpgan13), gfpgan14 when none is.
    test::IsolatedEnvironment env;
    test::TempDir library;
    LUTCubeCache cache;
    LUTStore store{library.path(), cache};
    // Builds a fresh sheet on each call, so each result reflects the files installed up to then.
    // Gives an empty optional when the click added nothing or added another kind, which equals
    // none of the expected models.
    const auto newFaceStep = [&] {
        AddProfileStepSources sources;
        sources.lutStore = &store;
        AddProfileStepView view({}, sources);
        std::optional<ProfileStepPayload> added;
        QObject::connect(&view, &AddProfileStepView::added, [&](const ProfileStepPayload& p) { added = p; });
        view.row(ProfileStepKind::faceRestore)->click();
        const auto* face = added ? added->get<ProfileStepPayload::FaceRestore>() : nullptr;
        return face ? std::optional(face->model) : std::nullopt;
    };
    // Creates an empty file under the model's name, as presence is all that counts. A failed
    // assertion leaves only this lambda and the test carries on, though it is still marked as
    // failed.
    const auto install = [](const char* name) {
        ASSERT_TRUE(QDir().mkpath(AppPaths::modelsDirectory()));
        QFile file(QDir(AppPaths::modelsDirectory()).filePath(QLatin1String(name) + QLatin1Char('.') +
                                                             QLatin1String(kModelFileExtension)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(newFaceStep(), FaceRestoreModelID::gfpgan14);
    // The least preferred model is installed first, so each later install must change the answer:
    // gfpgan13 alone wins, gfpgan12 then beats it, and gfpgan14 beats both.
    install("GFPGANv1.3");
    EXPECT_EQ(newFaceStep(), FaceRestoreModelID::gfpgan13);
    install("FaceRestoration_v12");
    EXPECT_EQ(newFaceStep(), FaceRestoreModelID::gfpgan12);
    install("FaceRestoration_v14");
    EXPECT_EQ(newFaceStep(), FaceRestoreModelID::gfpgan14);
}

TEST(AddProfileStepView, WithEveryKindPresentOnlyCancelActs) {
    Sheet sheet(offeredKinds());
    for (const ProfileStepKind kind : offeredKinds()) {
        // Each row is dereferenced unchecked, so this also relies on every kind in the catalog's
        // groups having a row.
        sheet.view->row(kind)->click();
        EXPECT_FALSE(sheet.view->row(kind)->isEnabled());
    }
    EXPECT_TRUE(sheet.added.empty());
    // The spy is attached only after all the rows were clicked, so the single count belongs to the
    // cancel button.
    QSignalSpy rejected(sheet.view.get(), &QDialog::rejected);
    sheet.view->cancelButton()->click();
    EXPECT_EQ(rejected.count(), 1);
}
