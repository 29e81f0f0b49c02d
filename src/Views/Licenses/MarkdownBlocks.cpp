/*
 * Turns Markdown into blocks, and the text of a block into HTML, in two separate steps.
 * parseBlocks cuts the source into chunks and classifyBlock decides the kind of each; inline
 * markers stay in the block texts until a caller passes them to inlineHtml. There the parser walks
 * a range from left to right and calls itself for the inside of links and emphasis. Every '<' of
 * the source is escaped, so the tags in the result are the parser's own.
 */
#include "Views/Licenses/MarkdownBlocks.h"

#include <algorithm>

namespace quill::MarkdownBlocks {
namespace {

QString trimmedSpacesAndTabs(const QString& line) {
    qsizetype begin = 0, end = line.size();
    while (begin < end && (line[begin] == u' ' || line[begin] == u'\t')) ++begin;
    while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
    return line.mid(begin, end - begin);
}

// The blank after the marker is part of the test, so a line opening with "**bold**" is not a list
// item.
bool isListLine(const QString& line) {
    return line.startsWith(QLatin1String("* ")) || line.startsWith(QLatin1String("- "));
}

QString escaped(QStringView text) { return text.toString().toHtmlEscaped(); }

bool isWordCharacter(const QString& text, qsizetype i) {
    return i >= 0 && i < text.size() && text[i].isLetterOrNumber();
}

// Inline parser over text[begin, end): appends HTML to `out`.
class InlineParser {
public:
    explicit InlineParser(const QString& text) : text_(text) {}

    // Each pass moves i forward or tries another branch, so the loop ends. link and emphasis
    // append and move i only on success; on failure the last branch writes the one character as
    // text.
    QString run(qsizetype begin, qsizetype end) const {
        QString out;
        qsizetype i = begin;
        while (i < end) {
            const QChar c = text_[i];
            if (c == u'\\' && i + 1 < end && text_[i + 1].isPunct()) {
                out += escaped(QStringView(text_).mid(i + 1, 1));
                i += 2;
            } else if (c == u'`') {
                const qsizetype close = text_.indexOf(u'`', i + 1);
                // indexOf looks through the whole text, so a partner outside the range being
                // parsed counts as missing.
                if (close < 0 || close >= end) {
                    out += c;
                    ++i;
                    continue;
                }
                out += QStringLiteral("<code>") + escaped(QStringView(text_).mid(i + 1, close - i - 1)) +
                       QStringLiteral("</code>");
                i = close + 1;
            } else if (c == u'[' && link(i, end, out)) {
            } else if ((c == u'*' || c == u'_') && emphasis(i, end, out)) {
            } else {
                out += escaped(QStringView(text_).mid(i, 1));
                ++i;
            }
        }
        return out;
    }

private:
    // [label](target); on success appends the anchor and moves `i` past it.
    bool link(qsizetype& i, qsizetype end, QString& out) const {
        // Brackets are counted so that a label may hold a pair of its own; an escaped one is
        // skipped. For "[a](b)" close is 2, the target is the character at 4, and i ends at 6.
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype j = i; j < end; ++j) {
            if (text_[j] == u'\\') { ++j; continue; }
            if (text_[j] == u'[') ++depth;
            if (text_[j] == u']' && --depth == 0) { close = j; break; }
        }
        if (close < 0 || close + 1 >= end || text_[close + 1] != u'(') return false;
        const qsizetype targetEnd = text_.indexOf(u')', close + 2);
        if (targetEnd < 0 || targetEnd >= end) return false;
        const QString target = text_.mid(close + 2, targetEnd - close - 2).trimmed();
        if (target.isEmpty() || target.contains(u' ')) return false;
        // Escaping the quotes in the target keeps them from ending the href attribute.
        out += QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">") + run(i + 1, close) +
               QStringLiteral("</a>");
        i = targetEnd + 1;
        return true;
    }

    // *x*, _x_, **x**, __x__; the opener must be followed, the closer preceded,
    // by a non-space, and an underscore must not touch a word character outside.
    bool emphasis(qsizetype& i, qsizetype end, QString& out) const {
        const QChar marker = text_[i];
        const qsizetype width = (i + 1 < end && text_[i + 1] == marker) ? 2 : 1;
        const qsizetype innerBegin = i + width;
        if (innerBegin >= end || text_[innerBegin].isSpace()) return false;
        if (marker == u'_' && isWordCharacter(text_, i - 1)) return false;
        const QString delimiter(width, marker);
        // Starting one past innerBegin keeps the inside from being empty.
        for (qsizetype close = text_.indexOf(delimiter, innerBegin + 1); close >= 0 && close + width <= end;
             close = text_.indexOf(delimiter, close + 1)) {
            if (text_[close - 1].isSpace()) continue;
            if (marker == u'_' && isWordCharacter(text_, close + width) && close + width < end) continue;
            // A doubled marker does not close single emphasis, so both characters are passed over:
            // "*a**b**c*" closes at index 8, and the inside gives a strong b.
            if (width == 1 && close + 1 < end && text_[close + 1] == marker) { ++close; continue; }
            const QString tag = width == 2 ? QStringLiteral("b") : QStringLiteral("i");
            out += QStringLiteral("<") + tag + QStringLiteral(">") + run(innerBegin, close) + QStringLiteral("</") + tag +
                   QStringLiteral(">");
            i = close + width;
            return true;
        }
        return false;
    }

    const QString& text_;
};

}  // namespace

std::vector<Block> parseBlocks(const QString& source) {
    QString text = source;
    // Must come before the split, because "\r\n\r\n" contains no "\n\n".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text = text.trimmed();
    std::vector<Block> blocks;
    if (text.isEmpty()) return blocks;
    // A line of blanks does not split: "a\n \nb" stays one chunk, which classifyBlock makes the
    // paragraph "a b".
    for (const QString& chunk : text.split(QLatin1String("\n\n"))) {
        const QString trimmed = chunk.trimmed();
        if (!trimmed.isEmpty()) blocks.push_back(classifyBlock(trimmed));
    }
    return blocks;
}

// A list needs the marker on every line, so an item continued on a second line makes the whole
// chunk a paragraph. An empty chunk is a paragraph too; std::all_of alone would be true for it and
// give a list.
Block classifyBlock(const QString& chunk) {
    QStringList lines;
    for (const QString& line : chunk.split(u'\n')) {
        const QString trimmed = trimmedSpacesAndTabs(line);
        if (!trimmed.isEmpty()) lines << trimmed;
    }
    Block block;
    if (lines.size() == 1 && lines[0].startsWith(QLatin1String("# "))) {
        block.kind = Block::Kind::title;
        block.text = lines[0].mid(2);
    } else if (lines.size() == 1 && lines[0].startsWith(QLatin1String("## "))) {
        block.kind = Block::Kind::heading;
        block.text = lines[0].mid(3);
    } else if (!lines.isEmpty() && std::all_of(lines.begin(), lines.end(), isListLine)) {
        block.kind = Block::Kind::list;
        for (const QString& line : lines) block.items << line.mid(2);
    } else {
        block.kind = Block::Kind::paragraph;
        block.text = lines.join(u' ');
    }
    return block;
}

QString inlineHtml(const QString& text) { return InlineParser(text).run(0, text.size()); }

}  // namespace quill::MarkdownBlocks
