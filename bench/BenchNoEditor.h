#pragma once
#include "Library/EditorSession.h"

#include <memory>

namespace quill::bench {

// Editor sessions that hold no photo and no model: the workspace's editor steps
// cost nothing, so a bench times the file and listing work alone.
class NoEditor final : public EditorSession {
public:
    std::shared_ptr<EditorViewModel> viewModel() const override { return nullptr; }
    bool hasPhoto() const override { return false; }
    EditorTool selectedTool() const override { return EditorTool::light; }
    std::optional<QString> sourceImageURL() const override { return std::nullopt; }
};

class NoEditors final : public EditorSessionFactory {
public:
    std::shared_ptr<EditorSession> makeSession() override { return std::make_shared<NoEditor>(); }
};

}  // namespace quill::bench
