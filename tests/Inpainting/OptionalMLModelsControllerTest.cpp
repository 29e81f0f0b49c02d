/*
 * Tests the controller behind the list of optional models with a fake installer in place of
 * downloads. A test starts a download, holds it through the fake's release flag while it looks at
 * the rows, then lets it finish with a chosen result and waits until the controller is no longer
 * installing. What is checked is what a view would show: status lines, enabled buttons, the error
 * line and the refresh token.
 */
#include "Inpainting/OptionalMLModelsController.h"
#include "Inpainting/FakeOptionalMLModelInstaller.h"
#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"
#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quill;
using namespace std::chrono_literals;
using quill::OptionalMLModelInstaller::Error;
using quill::OptionalMLModelInstaller::Phase;
using Kind = Phase::Kind;

using FakeInstaller = test::FakeOptionalMLModelInstaller;

TEST(OptionalMLModelsController, StatusTextsAndMegabytes) {
    EXPECT_EQ(OptionalMLModelsController::formatMegabytes(325'000'000), QStringLiteral("325 MB"));
    EXPECT_EQ(OptionalMLModelsController::formatMegabytes(-5), QStringLiteral("0 MB"));
    // Small amounts carry one decimal and large ones none: 1,500,000 gives 1.5 and 70,000,000
    // gives 70. A zero is written 0.0, while a count below zero gives a plain 0.
    EXPECT_EQ(OptionalMLModelsController::statusText({Kind::downloading, 1'500'000, 70'000'000}), QStringLiteral("1.5 MB / 70 MB"));
    EXPECT_EQ(OptionalMLModelsController::statusText({Kind::downloading, -1, 0}), QStringLiteral("0 MB / 0.0 MB"));
    EXPECT_EQ(OptionalMLModelsController::statusText({Kind::verifying}), L10n::text("optionalML.verifying"));
    EXPECT_EQ(OptionalMLModelsController::statusText({Kind::installing}), L10n::text("optionalML.installing"));
}

TEST(OptionalMLModelsController, RowsFollowAnInstallAndSuccessRunsTheHooksInOrder) {
    test::IsolatedEnvironment env;
    QStringList calls;
    // Each hook adds its name to the list, so both the order and a hook run twice would show.
    OptionalMLModelsController::Hooks hooks{[&] { calls << "host"; }, [&] { calls << "editor"; }, [&] { calls << "menus"; },
                                            [&] { calls << "colourise"; }};
    FakeInstaller fake;
    OptionalMLModelsController controller(hooks, fake.function());

    auto rows = controller.rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3].entry.id, QStringLiteral("colorize"));
    EXPECT_EQ(rows[3].statusLine, L10n::format("optionalML.downloadSize", QStringLiteral("210 MB")));
    EXPECT_TRUE(rows[3].downloadEnabled);

    controller.startDownload(rows[3].entry);
    // The fake holds the install at this report; the total is the approximate size of the chosen
    // model.
    ASSERT_TRUE(test::waitUntil([&] { return controller.phase() == Phase{Kind::downloading, 2'500'000, 210'000'000}; }));
    rows = controller.rows();
    EXPECT_EQ(rows[3].statusLine, QStringLiteral("2.5 MB / 210 MB"));
    for (const auto& row : rows) EXPECT_FALSE(row.downloadEnabled) << "one install at a time";
    EXPECT_EQ(rows[0].statusLine, L10n::format("optionalML.downloadSize", QStringLiteral("325 MB")));

    // Read while the install is held, so that the comparison further down covers only what
    // finishing it adds.
    const int token = controller.refreshToken();
    fake.release->store(true);
    ASSERT_TRUE(test::waitUntil([&] { return !controller.isInstalling(); }));
    EXPECT_EQ(calls, (QStringList{"host", "editor", "menus", "colourise"}));
    // At least one step is asked for, so finishing may refresh more than once.
    EXPECT_GE(controller.refreshToken(), token + 1);
    rows = controller.rows();
    EXPECT_TRUE(rows[3].installed);
    EXPECT_TRUE(rows[3].statusLine.isEmpty());
    EXPECT_FALSE(rows[3].downloadEnabled);
    EXPECT_TRUE(rows[0].downloadEnabled);
    EXPECT_FALSE(controller.errorMessage());
}

TEST(OptionalMLModelsController, FailureSetsTheErrorLineUntilTheNextDownloadAndCancelShowsNothing) {
    test::IsolatedEnvironment env;
    int hooksRun = 0;
    OptionalMLModelsController::Hooks hooks{[&] { ++hooksRun; }, [&] { ++hooksRun; }, {}, {}};
    FakeInstaller fake;
    // Released beforehand, so the first install runs straight to its failure.
    fake.release->store(true);
    *fake.result = std::unexpected(Error::checksumMismatch);
    OptionalMLModelsController controller(hooks, fake.function());
    const auto entry = controller.rows()[0].entry;

    controller.startDownload(entry);
    ASSERT_TRUE(test::waitUntil([&] { return !controller.isInstalling(); }));
    EXPECT_EQ(controller.errorMessage(), L10n::text("optionalML.checksumFailed"));
    EXPECT_FALSE(controller.phase());
    EXPECT_EQ(hooksRun, 0);
    EXPECT_FALSE(controller.rows()[0].installed);

    // Held again, so that the cleared error line can be seen while the second download is still
    // running.
    fake.release->store(false);
    *fake.result = std::unexpected(Error::cancelled);
    controller.startDownload(entry);
    EXPECT_FALSE(controller.errorMessage()) << "cleared when the next download starts";
    fake.release->store(true);
    ASSERT_TRUE(test::waitUntil([&] { return !controller.isInstalling(); }));
    // A cancelled install ends like a failed one but leaves no error line.
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_FALSE(controller.phase());
}

TEST(OptionalMLModelsController, TheChangeNotificationRefreshesTheRows) {
    test::IsolatedEnvironment env;
    OptionalMLModelsController controller;
    int changed = 0;
    QObject::connect(&controller, &OptionalMLModelsController::changed, [&] { ++changed; });
    // No install is started here: the notice alone has to raise the token and announce one change.
    NotificationCenter::shared().post(QString::fromLatin1(Notifications::kOptionalMLModelsDidChange));
    EXPECT_TRUE(test::waitUntil([&] { return controller.refreshToken() == 1 && changed == 1; }));
}
