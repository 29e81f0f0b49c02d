#pragma once
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include <QImage>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// The editor of the command tests.
namespace quill::test {

// An editor with a small photo (file of the same size), fake operations and
// models, and an active profile the test may set.
struct CommandEditor {
    IsolatedEnvironment environment;
    std::optional<EditProfile> activeProfile;
    std::shared_ptr<FakeEditorOperations> operations = std::make_shared<FakeEditorOperations>();
    std::shared_ptr<FakeModelCatalog> catalog = std::make_shared<FakeModelCatalog>();
    std::shared_ptr<EditorViewModel> editor;
    std::vector<TaskHandle> renderTasks;
    QMetaObject::Connection renderRequests;

    explicit CommandEditor(bool withPhoto = true, int width = 30, int height = 20) {
        EditorServices services;
        services.operations = operations;
        services.models = catalog;
        services.faceDetector = std::make_shared<FakeFaceDetector>();  // finds no faces, at once
        services.activeProfile = [this] { return activeProfile; };
        editor = EditorViewModel::create(services);
        renderRequests = QObject::connect(editor.get(), &EditorViewModel::previewTaskChanged,
                                          [this] { renderTasks.push_back(editor->previewTask()); });
        if (!withPhoto) return;
        EditorViewModel::LoadRequest load;
        load.image = QImage(width, height, QImage::Format_RGBA8888);
        load.image.fill(Qt::gray);
        PhotoFileInfo info;
        info.pixelWidth = width;
        info.pixelHeight = height;
        load.fileInfo = info;
        editor->loadImage(load);
    }
    // Every render task it started ends before the editor goes (a debounced one 40 ms
    // after its request, even when a later request replaced it), so no task outlives
    // the test.
    ~CommandEditor() {
        waitUntil([this] {
            return std::ranges::all_of(renderTasks, [](const TaskHandle& t) { return t.isFinished(); }) &&
                   editor->ditherFidelityTask().isFinished() && editor->restoreTask().isFinished();
        });
        QObject::disconnect(renderRequests);
    }
    CommandEditor(const CommandEditor&) = delete;
    CommandEditor& operator=(const CommandEditor&) = delete;

    std::int64_t renders() const { return editor->previewSession(); }
    std::size_t undoCount() const { return editor->undoStack().size(); }
};

}  // namespace quill::test
