#pragma once
#include <QPalette>
#include <QString>

// A caption's rich text naming a folder as a link that opens it: `text` (plain, so
// HTML-escaped here) with its %1 replaced by the folder's path as a link to its
// file: URL. The link carries the link colour of `palette` inline, because a rich
// text's links take their colour when the text is set, from the application's
// palette, not from the appearance the label is shown in; a label showing it sets
// it again when its palette changes. Pure; any thread.
namespace quill {

QString folderLinkText(const QString& text, const QString& folder, const QPalette& palette);

}  // namespace quill
