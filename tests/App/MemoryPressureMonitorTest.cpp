/*
 * Verifies what one memory-pressure event sets off: purges run in list order, a breadcrumb and a
 * log line are written, a notification is posted on the application's thread, and the registered
 * workspaces are told to refresh their thumbnails. Fake caches record how the purges ran, while
 * the last test runs the standard purges against a model that is in use. Purge list, registry and
 * notification centre are shared by the whole program, so tests undo what they put there.
 */
#include "App/MemoryPressureMonitor.h"

#include "App/MacAppScene.h"
#include "App/MacWorkspaceRegistry.h"
#include "Platform/Imaging/Image.h"
#include "Platform/NotificationCenter.h"
#include "Restoration/DenoiseBakeService.h"
#include "Restoration/ModelBakeFixtures.h"
#include "Support/RecordingCrashReporter.h"
#include "Support/TestSupport.h"

#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace quill;

namespace {

// Caches that record, for each purge, whether it ran under its own lock and
// whether any other cache's lock was held at the same time.
struct FakeCaches {
    static constexpr int kCount = 8;
    std::mutex locks[kCount];
    // Number of purges currently inside their locked section.
    std::atomic<int> held{0};
    std::mutex recordLock;
    std::vector<int> order;
    std::vector<bool> ownLockHeld;
    std::vector<int> othersHeld;

    std::vector<MemoryPressureMonitor::Purge> purges() {
        std::vector<MemoryPressureMonitor::Purge> list;
        // Each purge captures its index by value and this object by pointer, so the list must not
        // be run after the caches are gone.
        for (int i = 0; i < kCount; ++i)
            list.push_back({"fake", [this, i] {
                                std::lock_guard lock(locks[i]);
                                // fetch_add returns the value from before the increment, so 0
                                // means that no other purge was in progress.
                                const int others = held.fetch_add(1);
                                {
                                    // The result vectors have a lock of their own, separate from
                                    // the cache locks being observed.
                                    std::lock_guard record(recordLock);
                                    order.push_back(i);
                                    ownLockHeld.push_back(!locks[i].try_lock());
                                    othersHeld.push_back(others);
                                }
                                held.fetch_sub(1);
                            }});
        return list;
    }
};

class MemoryPressure : public ::testing::Test {
protected:
    MemoryPressure() {
        MemoryPressureMonitor::setPurgesForTesting(caches.purges());
        NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kDidReceiveMemoryPressure), &context,
                                             [this](const QVariantMap& info) {
                                                 ++notifications;
                                                 EXPECT_TRUE(info.isEmpty());
                                                 // An event may start on another thread, but
                                                 // observers must be called on the application's
                                                 // thread.
                                                 EXPECT_EQ(QThread::currentThread(), qApp->thread());
                                             });
    }
    ~MemoryPressure() override {
        // Drops the purges that point into caches; the destructor body runs before that member is
        // destroyed.
        MemoryPressureMonitor::setPurgesForTesting({});
    }

    test::IsolatedEnvironment environment;
    FakeCaches caches;
    QObject context;
    int notifications = 0;
};

}  // namespace

TEST(MemoryPressureMonitor, StartingFromTwoThreadsAtOnceMakesOneSource) {
    std::atomic<bool> go{false};
    // Both threads spin until the flag is set, so their calls to start() fall as close together as
    // possible.
    auto starter = [&] {
        while (!go) std::this_thread::yield();
        MemoryPressureMonitor::start();
    };
    std::thread a(starter), b(starter);
    go = true;
    a.join();
    b.join();
    const MemoryPressureSource* source = MemoryPressureMonitor::source();
    ASSERT_NE(source, nullptr);
    // A further start, after the race is over, must also keep the existing source.
    MemoryPressureMonitor::start();
    EXPECT_EQ(MemoryPressureMonitor::source(), source);
}

TEST_F(MemoryPressure, AnEventLogsPurgesInOrderOneLockAtATimeThenNotifiesAndVisitsEveryWorkspace) {
    test::LogRecorder log("MemoryPressure");
    test::ScopedRecordingCrashReporter reporter;
    std::vector<std::shared_ptr<MacWorkspaceModel>> workspaces{MacAppScene::makeWorkspace(),
                                                               MacAppScene::makeWorkspace()};
    for (const auto& w : workspaces) MacWorkspaceRegistry::registerWorkspace(w.get());

    MemoryPressureMonitor::simulate();
    // Waiting for the notification alone would not be enough, because the workspaces are marked in
    // a separate step.
    ASSERT_TRUE(test::waitUntil([&] { return notifications == 1 && workspaces[1]->thumbnailsNeedReload(); }));

    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Memory pressure: purging regenerable caches")});
    EXPECT_EQ(caches.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(caches.ownLockHeld, std::vector<bool>(FakeCaches::kCount, true));
    EXPECT_EQ(caches.othersHeld, std::vector<int>(FakeCaches::kCount, 0));
    // One breadcrumb stands for the whole event, not one for each of the eight purges.
    ASSERT_EQ(reporter->breadcrumbs().size(), 1u);
    const CrashReportBreadcrumb crumb = reporter->breadcrumbs()[0];
    EXPECT_EQ(crumb.level, CrashReportLevel::warning);
    EXPECT_EQ(crumb.category, QStringLiteral("memory"));
    EXPECT_EQ(crumb.message, QStringLiteral("Memory pressure: purged ML caches"));
    for (const auto& w : workspaces) EXPECT_TRUE(w->thumbnailsNeedReload());
    for (const auto& w : workspaces) MacWorkspaceRegistry::remove(w.get());
}

// Thumbnails emptied while the user looks at the application are asked for again
// at once; in the background they wait for the next activation.
TEST_F(MemoryPressure, AnEventWhileTheApplicationIsActiveReloadsThumbnailsAtOnce) {
    const auto workspace = MacAppScene::makeWorkspace();
    MacWorkspaceRegistry::registerWorkspace(workspace.get());
    {
        QWidget window;
        window.show();
        window.activateWindow();
        // Both conditions are needed: the application has to be active, and the focus has to be on
        // this window and not on one left from elsewhere.
        ASSERT_TRUE(test::waitUntil([&] {
            return QGuiApplication::applicationState() == Qt::ApplicationActive &&
                   QGuiApplication::focusWindow() == window.windowHandle();
        }));
        // Called directly, so only the step that tells the workspaces and observers is tested,
        // without the purges.
        MemoryPressureMonitor::notifyMainActor();
        EXPECT_EQ(workspace->thumbnailReloadToken(), 1);
        EXPECT_FALSE(workspace->thumbnailsNeedReload());
    }
    // The window was destroyed at the end of the block above, which takes the focus away and puts
    // the application in the background.
    ASSERT_TRUE(test::waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
    MemoryPressureMonitor::notifyMainActor();
    // The token stays at 1 and the flag is set instead, leaving the reload for later.
    EXPECT_EQ(workspace->thumbnailReloadToken(), 1);
    EXPECT_TRUE(workspace->thumbnailsNeedReload());
    MacWorkspaceRegistry::remove(workspace.get());
}

TEST_F(MemoryPressure, WithoutAMainWindowTheNotificationIsStillPostedAndRepeatedEventsRepeatEverything) {
    // Relies on earlier tests having removed their workspaces from the registry.
    ASSERT_TRUE(MacWorkspaceRegistry::liveWorkspaces().isEmpty());
    MemoryPressureMonitor::simulate();
    ASSERT_TRUE(test::waitUntil([&] { return notifications == 1; }));
    MemoryPressureMonitor::simulate();
    ASSERT_TRUE(test::waitUntil([&] { return notifications == 2; }));
    // Two events with eight purges each give 16 entries, so the second event skips nothing.
    EXPECT_EQ(caches.order.size(), 2u * FakeCaches::kCount);
}

TEST(MemoryPressureMonitor, StandardPurgesReleaseAHeldModelWhichFinishesAndTheNextUseReloadsIt) {
    test::ModelResources resources;
    resources.install("Denoise", "DenoisePlain.onnx");
    const Image picture = Image::fromBitmap(test::gradientBitmap(40, 30));
    auto before = DenoiseBakeService::bake(picture, 10.0, DenoiseBakeMethod::neural);
    ASSERT_TRUE(before.has_value());
    // A second owner beside the cache, which keeps this model alive through the purge.
    const auto held = DenoiseBakeService::loadNeuralModel();
    ASSERT_TRUE(held.has_value());

    for (const auto& purge : MemoryPressureMonitor::standardPurges()) purge.run();

    // The holder keeps a working model; the cache loads a new one on the next use.
    EXPECT_FALSE((*held)->path().isEmpty());
    const auto reloaded = DenoiseBakeService::loadNeuralModel();
    ASSERT_TRUE(reloaded.has_value());
    // Comparing addresses is sound because the old model is still held, so its memory cannot have
    // been reused for the new one.
    EXPECT_NE(reloaded->get(), held->get());
    auto after = DenoiseBakeService::bake(picture, 10.0, DenoiseBakeMethod::neural);
    ASSERT_TRUE(after.has_value());
    // The reloaded model has to give the same pixels as the one used before the purge.
    EXPECT_EQ(test::render(after->image), test::render(before->image));
    // Empties the cache so that the test model does not stay loaded for later tests.
    DenoiseBakeService::releaseCachedModel();
}
