/*
 * Supplies zoom tests with a workspace model whose sessions report an open photo while holding no
 * image or view model. The make function wires the session factory and the fixture's own profile
 * store into a new workspace.
 */
#pragma once
#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Support/TestSupport.h"

#include <memory>

// A workspace over its own settings with an editor that has a photo open.
namespace quill::test {

class OpenPhotoSession final : public EditorSession {
public:
    std::shared_ptr<EditorViewModel> viewModel() const override { return nullptr; }
    bool hasPhoto() const override { return true; }
    EditorTool selectedTool() const override { return EditorTool::light; }
    std::optional<QString> sourceImageURL() const override { return std::nullopt; }
};

class OpenPhotoSessionFactory final : public EditorSessionFactory {
public:
    std::shared_ptr<EditorSession> makeSession() override { return std::make_shared<OpenPhotoSession>(); }
};

struct ZoomWorkspace {
    IsolatedEnvironment environment;
    ProfileStore profiles{environment.defaults()};
    std::shared_ptr<MacWorkspaceModel> make() {
        // The workspace gets a plain pointer to the profiles, so this struct must stay alive while
        // the workspace can use it.
        return MacWorkspaceModel::create({std::make_shared<OpenPhotoSessionFactory>(), nullptr, &profiles});
    }
};

}  // namespace quill::test
