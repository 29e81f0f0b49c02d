/*
 * Builds an HTML caption around a link to a local folder.
 */
#include "Views/Shell/FolderLinkText.h"

#include <QUrl>

namespace quill {

QString folderLinkText(const QString& text, const QString& folder, const QPalette& palette) {
    // One arg call fills all three places together, so a "%20" in the address is not taken for a
    // placeholder.
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
                             .arg(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                  palette.color(QPalette::Link).name(), folder.toHtmlEscaped());
    return text.toHtmlEscaped().arg(link);
}

}  // namespace quill
