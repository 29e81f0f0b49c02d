#include "Views/Editor/ModelMissingNote.h"

#include "Platform/L10n.h"
#include "Restoration/ModelLocations.h"
#include "Views/Shell/AppTheme.h"

#include <QUrl>

namespace quill {

QLabel* modelMissingNote(const char* key, QWidget* parent) {
    const QString folder = modelsFolderForPeople();
    const QString folderLink = QStringLiteral("<a href=\"%1\">%2</a>")
                                   .arg(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                        folder.toHtmlEscaped());
    auto* label = new QLabel(L10n::text(key).toHtmlEscaped().arg(folderLink), parent);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setFont(AppTheme::captionFont());
    label->setWordWrap(true);
    label->setVisible(false);
    return label;
}

}  // namespace quill
