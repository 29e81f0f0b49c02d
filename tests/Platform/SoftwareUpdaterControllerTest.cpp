#include "Platform/SoftwareUpdaterController.h"

#include "Platform/L10n.h"

#include <gtest/gtest.h>

using namespace quill;

TEST(SoftwareUpdaterController, CheckingPresentsThePackageManagerMessage) {
    // The platform library links no network module: the check cannot reach the network.
    SoftwareUpdaterController& updater = SoftwareUpdaterController::shared();
    EXPECT_EQ(&updater, &SoftwareUpdaterController::shared());
    QStringList shown;
    updater.setPresenter([&](const QString& key) { shown.append(key); });
    updater.checkForUpdates();
    updater.setPresenter({});
    updater.checkForUpdates();  // without a presenter it only logs
    ASSERT_EQ(shown, QStringList{QStringLiteral("updates.packageManagerMessage")});
    EXPECT_TRUE(L10n::text(shown[0]).contains(QStringLiteral("package manager")));
    // The menu item says what it does: it tells where updates come from, it checks nothing.
    EXPECT_EQ(L10n::text("updates.checkForUpdates"), QStringLiteral("Updates come from your package manager"));
}
