/*
 * Pins down the small Markdown dialect of the notices in two stages. parseBlocks() cuts a text
 * into titles, headings, lists and paragraphs, and inlineHtml() turns the Markdown within a line
 * into HTML. Both are checked with tables of input and expected output, so a new rule is best
 * added as a new row.
 */
#include "Views/Licenses/MarkdownBlocks.h"

#include <gtest/gtest.h>

using namespace quill::MarkdownBlocks;
using Kind = Block::Kind;

namespace {

Block paragraph(const char* text) { return {Kind::paragraph, QString::fromUtf8(text), {}}; }
Block list(QStringList items) { return {Kind::list, {}, std::move(items)}; }

}  // namespace

namespace quill::MarkdownBlocks {
// Stands in the namespace of Block because GoogleTest finds it through the argument's type;
// without it a failure would print raw bytes.
void PrintTo(const Block& block, std::ostream* os) {
    *os << int(block.kind) << ":" << block.text.toStdString() << "|" << block.items.join("|").toStdString();
}
}  // namespace quill::MarkdownBlocks

// Empty lines separate the chunks, and a chunk is judged as a whole. "# a\nb" is no title because
// a second line follows, and "- a\nb" is no list because one line lacks a marker; both become
// paragraphs with their lines joined by a blank.
TEST(MarkdownBlocks, ChunksAndTheirKinds) {
    const struct {
        const char* source;
        std::vector<Block> blocks;
    } cases[] = {
        {"", {}},
        {" \n\n \r\n ", {}},
        {"# Title", {{Kind::title, "Title", {}}}},
        {"#word", {paragraph("#word")}},
        {"## word", {{Kind::heading, "word", {}}}},
        {"### x", {paragraph("### x")}},
        {"# a\nb", {paragraph("# a b")}},
        {"- a\n* b", {list({"a", "b"})}},
        {"- a\nb", {paragraph("- a b")}},
        {"  - a  \n\t* b\t", {list({"a", "b"})}},
        {"-\ta\n* b", {paragraph("-\ta * b")}},
        {"-a", {paragraph("-a")}},
        {"one\n\ntwo", {paragraph("one"), paragraph("two")}},
        {"one\n\n\ntwo", {paragraph("one"), paragraph("two")}},
        {"one\n\n\n\n\ntwo\n", {paragraph("one"), paragraph("two")}},
        {"a\n \nb", {paragraph("a b")}},  // a line of blanks is no blank line
        {"# T\n\nline one\nline two\n\n- x\n- y", {{Kind::title, "T", {}}, paragraph("line one line two"), list({"x", "y"})}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseBlocks(QString::fromUtf8(c.source)), c.blocks) << c.source;
}

TEST(MarkdownBlocks, WindowsLineBreaksSplitLikeLineFeeds) {
    const QString lf = QStringLiteral("# Notice\n\nSome text\nmore\n\n- a\n- b\n\n\n## End");
    QString crlf = lf;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(parseBlocks(crlf), parseBlocks(lf));
    // Without a fixed count, the comparison above would also pass if both texts were parsed
    // wrongly in the same way.
    EXPECT_EQ(parseBlocks(lf).size(), 4u);
}

// Underscores within a word are no emphasis, or names such as GFPGAN_LICENSE would lose theirs.
// Markers without a partner stay as text. A link target ends at the first ")", so
// "[x](javascript:alert(1))" leaves one ")" behind the link.
TEST(MarkdownBlocks, InlineFormattingIsEscapedHtml) {
    const struct {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"plain <b>&\"", "plain &lt;b&gt;&amp;&quot;"},
        {"**strong** and __strong__", "<b>strong</b> and <b>strong</b>"},
        {"*em* and _em_", "<i>em</i> and <i>em</i>"},
        {"GFPGAN_LICENSE and MIT_LICENSE_TEXT", "GFPGAN_LICENSE and MIT_LICENSE_TEXT"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"`a <b> *c*`", "<code>a &lt;b&gt; *c*</code>"},
        {"[Apache](quillmarrow://apache-license)", "<a href=\"quillmarrow://apache-license\">Apache</a>"},
        {"[**bold** link](https://x.org/?a=1&b=\"2\")",
         "<a href=\"https://x.org/?a=1&amp;b=&quot;2&quot;\"><b>bold</b> link</a>"},
        {"[x](javascript:alert(1))", "<a href=\"javascript:alert(1\">x</a>)"},
        {"[not a link] (x)", "[not a link] (x)"},
        {"[open", "[open"},
        {"**open", "**open"},
        {"`open", "`open"},
        {"\\*literal\\*", "*literal*"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(inlineHtml(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.html)) << c.markdown;
}
