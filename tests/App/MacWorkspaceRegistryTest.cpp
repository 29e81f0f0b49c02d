/*
 * Exercises the two-way lookup between workspaces and their windows, the list of live workspaces
 * and the active slot. Entries are keyed by raw pointers, so the tests look at both ends of a
 * lifetime: a workspace that is released and a window that is destroyed. The registry is shared by
 * the whole program, so each test removes what it registered.
 */
#include "App/MacWorkspaceRegistry.h"

#include "App/MacAppScene.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace quill;

TEST(MacWorkspaceRegistry, ARegistrationWithoutAWindowKeepsTheOneRecorded) {
    auto workspace = MacAppScene::makeWorkspace();
    QWidget window;
    MacWorkspaceRegistry::registerWorkspace(workspace.get());
    EXPECT_EQ(MacWorkspaceRegistry::window(workspace.get()), nullptr);
    MacWorkspaceRegistry::registerWorkspace(workspace.get(), &window);
    MacWorkspaceRegistry::registerWorkspace(workspace.get());
    EXPECT_EQ(MacWorkspaceRegistry::window(workspace.get()), &window);
    EXPECT_EQ(MacWorkspaceRegistry::workspace(&window), workspace.get());
    MacWorkspaceRegistry::remove(workspace.get());
    // Removing a workspace also ends the lookup that starts from its window.
    EXPECT_EQ(MacWorkspaceRegistry::workspace(&window), nullptr);
}

TEST(MacWorkspaceRegistry, ReleasedWorkspacesLeaveTheRegistryAndTheActiveSlot) {
    std::vector<std::shared_ptr<MacWorkspaceModel>> workspaces{MacAppScene::makeWorkspace(), MacAppScene::makeWorkspace(),
                                                           MacAppScene::makeWorkspace()};
    std::vector<std::unique_ptr<QWidget>> windows;
    for (const auto& w : workspaces) {
        windows.push_back(std::make_unique<QWidget>());
        MacWorkspaceRegistry::registerWorkspace(w.get(), windows.back().get());
    }
    // The count is exact, so a workspace still registered by an earlier test would break it.
    EXPECT_EQ(MacWorkspaceRegistry::liveWorkspaces().size(), 3);

    MacWorkspaceRegistry::setActiveWorkspace(workspaces[1].get());
    // Kept only as a lookup key: after the reset it points to a destroyed object and must not be
    // dereferenced.
    const MacWorkspaceModel* released = workspaces[1].get();
    workspaces[1].reset();
    const auto live = MacWorkspaceRegistry::liveWorkspaces();
    EXPECT_EQ(live.size(), 2);
    EXPECT_FALSE(live.contains(released));
    EXPECT_EQ(MacWorkspaceRegistry::window(released), nullptr);
    EXPECT_EQ(MacWorkspaceRegistry::workspace(windows[1].get()), nullptr);
    EXPECT_EQ(MacWorkspaceRegistry::activeWorkspace(), nullptr);

    // A window that is gone reads as none; its workspace stays live.
    windows[0].reset();
    EXPECT_EQ(MacWorkspaceRegistry::window(workspaces[0].get()), nullptr);
    EXPECT_TRUE(MacWorkspaceRegistry::liveWorkspaces().contains(workspaces[0].get()));
    // The middle entry is null after its reset, so remove also receives a null pointer here.
    for (const auto& w : workspaces) MacWorkspaceRegistry::remove(w.get());
}
