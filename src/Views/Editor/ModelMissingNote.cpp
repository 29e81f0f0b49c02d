#include "Views/Editor/ModelMissingNote.h"

#include "Platform/L10n.h"
#include "Restoration/ModelLocations.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/FolderLinkText.h"

#include <QEvent>

namespace quill {
namespace {

// Sets its text again when its palette changes, so the folder's link keeps the
// link colour of the appearance it is shown in.
class ModelMissingNote final : public QLabel {
public:
    ModelMissingNote(const char* key, QWidget* parent) : QLabel(parent), key_(key) { showFolderLink(); }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) showFolderLink();
    }

private:
    void showFolderLink() { setText(folderLinkText(L10n::text(key_), modelsFolderForPeople(), palette())); }

    const char* key_;
};

}  // namespace

QLabel* modelMissingNote(const char* key, QWidget* parent) {
    auto* label = new ModelMissingNote(key, parent);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setFont(AppTheme::captionFont());
    label->setWordWrap(true);
    label->setVisible(false);
    return label;
}

}  // namespace quill
