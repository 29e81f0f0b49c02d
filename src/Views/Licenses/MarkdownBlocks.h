#pragma once
#include <QString>
#include <QStringList>

#include <vector>

// The small Markdown of the notices: blocks separated by blank lines, and inline
// links, emphasis, strong emphasis and code.
//
// parseBlocks(source):
//   1. every CR LF becomes LF; 2. the text is trimmed, an empty one gives no
//   blocks; 3. it is split at every "\n\n" (three line feeds split like two, the
//   extra one is trimmed from the next chunk); 4. chunks are trimmed and empty ones
//   dropped; 5. each is classified.
// classifyBlock(chunk): lines split at LF, trimmed of spaces and tabs, empty ones
// dropped; then
//   one line starting "# "            → title   (the line without "# ")
//   one line starting "## "           → heading (the line without "## ")
//   every line starting "* " or "- "  → list    (each line without its marker)
//   otherwise                         → paragraph (the lines joined by blanks)
// so "#word", "### x" and a "# " line among others are paragraphs.
//
// inlineHtml(text): the text as HTML for a rich-text label: '&', '<', '>' and '"'
// escaped; `code` → <code>, **strong** or __strong__ → <b>, *emphasis* or
// _emphasis_ → <i> (an underscore inside a word, as in FILE_NAME, is text),
// [label](target) → <a href="target">label</a>, a backslash before punctuation
// keeps the character as text. A marker without its closing partner is text.
// Pure functions; any thread.
namespace quill::MarkdownBlocks {

struct Block {
    enum class Kind { title, heading, paragraph, list };
    Kind kind = Kind::paragraph;
    QString text;       // title, heading, paragraph
    QStringList items;  // list

    bool operator==(const Block&) const = default;
};

std::vector<Block> parseBlocks(const QString& source);
Block classifyBlock(const QString& chunk);
QString inlineHtml(const QString& text);

}  // namespace quill::MarkdownBlocks
