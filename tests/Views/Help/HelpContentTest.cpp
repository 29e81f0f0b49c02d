/*
 * Checks how the help finds, prepares and guards its pages. Loading picks a page by locale and
 * swaps in the app's name; link rules sort a URL into scroll, open, hand outside or ignore; the
 * browser acts on links and limits resources to the help folder. The tests build small help
 * folders in temporary directories, some with files beside "Help" that links and resources must
 * not reach, and the built-in pages are compared with the English one.
 */
#include "Views/Help/HelpContent.h"

#include "Support/TestSupport.h"
#include "Views/Help/HelpBrowser.h"
#include "Views/Help/MacHelpView.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTcpServer>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// The root is the parent of "Help", so paths given to the page function name that folder
// themselves, and a test can also put files beside it.
struct HelpFolder {
    test::TempDir dir;
    QString root() const { return dir.path(); }
    void page(const QString& relative, const QByteArray& html) const {
        ASSERT_TRUE(test::writeFile(dir.file(relative), html));
    }
};

}  // namespace

TEST(HelpContent, PageFollowsTheConfiguredLanguageThenEnglishThenTheBuiltInPage) {
    HelpFolder help;
    help.page("Help/en.html", "<p>english</p>");
    help.page("Help/nb.html", "<p>bokmal</p>");
    help.page("Help/de.html", "<p>deutsch</p>");
    help.page("Help/fr.html", "<p>fran\xff\xfe</p>");  // not UTF-8
    // Found beside "Help" once the undecodable "Help/fr.html" has been passed over, which is why
    // French expects this text and not the English one.
    help.page("fr.html", "<p>francais</p>");
    help.page("Help/pt.html", "");
    // A region is dropped (de_AT reads "de.html"), "no" is not taken as "nb", and languages
    // without a page, as well as "C", end at English.
    const struct {
        const char* lang;
        const char* expected;
    } cases[] = {
        {"nb_NO.UTF-8", "<p>bokmal</p>"},
        {"no_NO.UTF-8", "<p>english</p>"},
        {"zh_CN.UTF-8", "<p>english</p>"},
        {"de_AT", "<p>deutsch</p>"},
        {"fr_FR.UTF-8", "<p>francais</p>"},
        {"C", "<p>english</p>"},
        {"pt_BR", ""},  // an empty file reads
        {"it_IT", "<p>english</p>"},
    };
    for (const auto& c : cases) {
        // Goes out of scope before the next case sets its own locale.
        test::ScopedLocaleEnvironment locale(c.lang);
        EXPECT_EQ(HelpContent::loadHTML(help.root()), QString::fromUtf8(c.expected)) << c.lang;
    }

    HelpFolder empty;
    test::ScopedLocaleEnvironment locale("de_DE");
    const QString fallback = HelpContent::loadHTML(empty.root());
    // With no English page either, the chain ends at the built-in text of exactly three lines.
    EXPECT_EQ(fallback, HelpContent::fallbackPage());
    EXPECT_EQ(fallback.count(u'\n'), 2);
    EXPECT_TRUE(fallback.contains(QStringLiteral("<p>Help content is missing from the app bundle.</p>")));
    EXPECT_TRUE(fallback.contains(QStringLiteral("sans-serif")));
}

TEST(HelpContent, BrandPlaceholderIsReplacedExactly) {
    HelpFolder help;
    help.page("Help/en.html", "<h1>ORVENA</h1><p>ORVENA and orvena and Orvena</p>");
    EXPECT_EQ(HelpContent::loadPage("en", help.root()),
              QStringLiteral("<h1>Quill Marrow</h1><p>Quill Marrow and orvena and Orvena</p>"));
    // Loading by code does not fall back to English as loadHTML does; a language without a page
    // gives no value.
    EXPECT_EQ(HelpContent::loadPage("sv", help.root()), std::nullopt);
}

namespace {

// The page's outline: its sections' anchors, then the counts of headings,
// paragraphs and list items.
QStringList outline(const QString& page) {
    QStringList parts;
    // Captures the anchor name, so the order and spelling of the sections are compared, not just
    // their number.
    static const QRegularExpression anchor(QStringLiteral("<h2><a name=\"([^\"]+)\"></a>"));
    for (auto m = anchor.globalMatch(page); m.hasNext();) parts << m.next().captured(1);
    // Open tags are counted by prefix: the paragraph entry also matches one with a class, and the
    // last entry counts links to anchors within the page.
    for (const char* tag : {"<h1>", "<h2>", "<p", "<ul>", "<li>", "<b>", "<a href=\"#"})
        parts << QStringLiteral("%1 %2").arg(QLatin1String(tag)).arg(page.count(QLatin1String(tag)));
    return parts;
}

}  // namespace

// Every language of the help has its own page, built in, with the English page's
// sections, anchors, paragraphs and lists, and in its own words.
TEST(HelpContent, EveryLanguageHasItsOwnPageWithTheEnglishOutline) {
    const std::optional<QString> english = HelpContent::loadPage(QStringLiteral("en"));
    ASSERT_TRUE(english);
    EXPECT_TRUE(english->contains(QStringLiteral("Quill Marrow Help")));
    const QStringList expected = outline(*english);
    // Nine section anchors plus the seven tag counts that the outline appends.
    EXPECT_EQ(expected.size(), 9 + 7);
    for (const char* anchor : {"library", "editor", "restore", "profiles", "export", "multiple-exposure",
                               "photo-information", "preferences", "privacy"})
        EXPECT_TRUE(english->contains(QStringLiteral("href=\"#%1\"").arg(QLatin1String(anchor)))) << anchor;
    // Cuts out the lead paragraph, from its opening tag up to the closing one, as a sample for
    // telling a translation from a copy.
    const auto lead = [](const QString& page) {
        const qsizetype start = page.indexOf(QStringLiteral("<p class=\"lead\">"));
        return page.mid(start, page.indexOf(QStringLiteral("</p>"), start) - start);
    };
    ASSERT_EQ(HelpContent::supportedLanguages().size(), 11);
    for (const QString& code : HelpContent::supportedLanguages()) {
        SCOPED_TRACE(code.toStdString());
        const std::optional<QString> page = HelpContent::loadPage(code);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->contains(QStringLiteral("<html lang=\"%1\">").arg(code)));
        EXPECT_FALSE(page->contains(QStringLiteral("ORVENA")));
        EXPECT_TRUE(page->contains(QStringLiteral("Quill Marrow")));
        EXPECT_EQ(outline(*page), expected);
        if (code != QLatin1String("en")) {
            EXPECT_NE(lead(*page), lead(*english)) << "not translated";
        }
    }
    test::ScopedLocaleEnvironment locale("fi_FI.UTF-8");
    EXPECT_EQ(HelpContent::loadHTML(), *HelpContent::loadPage(QStringLiteral("fi")));
}

TEST(HelpContent, LinkRules) {
    using enum HelpContent::LinkAction;
    // The rules see the URL alone, so a page need not exist to be openable. Staying inside the
    // folder is judged on the resolved path: "guides/../../x.html" climbs out, and "%2e%2e" counts
    // as "..".
    const struct {
        const char* url;
        HelpContent::LinkAction action;
    } cases[] = {
        {"#export", scrollToAnchor},
        {"other.html", openHelpPage},
        {"other.html#part", openHelpPage},
        {"guides/other.html", openHelpPage},
        {"../x.html", ignore},
        {"guides/../../x.html", ignore},
        {"%2e%2e/x.html", ignore},
        {"/etc/x.html", ignore},
        {"..\\x.html", ignore},
        {"other.txt", ignore},
        {"file:///etc/passwd", ignore},
        {"javascript:alert(1)", ignore},
        {"data:text/html,hi", ignore},
        {"qrc:/Help/en.html", ignore},
        {"//example.com/x.html", ignore},
        {"http://example.com/", openExternally},
        {"https://example.com/a.html", openExternally},
        {"mailto:help@example.com", openExternally},
        {"", ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(HelpContent::classifyLink(QUrl(QString::fromUtf8(c.url))), c.action) << c.url;
}

TEST(HelpBrowser, ClicksScrollOpenHelpPagesOrGoOutsideAndNothingElse) {
    HelpFolder help;
    // 200 lines are far taller than the 300 px window, so reaching the "end" anchor has to move
    // the scroll bar.
    QByteArray longPage = "<p><a href=\"#end\">down</a></p>";
    for (int i = 0; i < 200; ++i) longPage += "<p>line</p>";
    longPage += "<p><a name=\"end\"></a>end</p>";
    help.page("Help/en.html", longPage);
    help.page("Help/other.html", "<p>other ORVENA page</p>");
    help.page("secret.html", "<p>outside</p>");
    QList<QUrl> outside;
    HelpBrowser browser(help.root(), [&](const QUrl& url) { outside << url; });
    browser.resize(400, 300);
    browser.showPage(*HelpContent::loadPage("en", help.root()));
    browser.show();
    // Lets the shown page be laid out before a link asks for a scroll position.
    test::processEvents();

    browser.followLink(QUrl("#end"));
    EXPECT_GT(browser.verticalScrollBar()->value(), 0);

    // "missing.html" has a form the link rules accept, yet no file stands behind it; like the
    // refused ones it must leave the current page as it is.
    for (const char* refused :
         {"../secret.html", "/tmp/secret.html", "file:///tmp/secret.html", "javascript:x()", "missing.html"}) {
        browser.followLink(QUrl(QString::fromUtf8(refused)));
        EXPECT_EQ(browser.page(), QString::fromUtf8(longPage)) << refused;
    }
    EXPECT_TRUE(outside.isEmpty());

    browser.followLink(QUrl("other.html"));
    EXPECT_EQ(browser.page(), QStringLiteral("<p>other Quill Marrow page</p>"));

    browser.followLink(QUrl("https://example.com/more"));
    browser.followLink(QUrl("mailto:help@example.com"));
    // Links handed outside arrive in order through the callback and leave the help page showing.
    EXPECT_EQ(outside, (QList<QUrl>{QUrl("https://example.com/more"), QUrl("mailto:help@example.com")}));
    EXPECT_EQ(browser.page(), QStringLiteral("<p>other Quill Marrow page</p>"));
}

TEST(HelpBrowser, ResourcesComeOnlyFromTheHelpFolderAndNeverFromTheNetwork) {
    HelpFolder help;
    help.page("Help/style.css", "p { color: red; }");
    help.page("Help/img/dot.png",
              QByteArray::fromBase64(
                  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
    help.page("secret.css", "outside");
    // The link's own name lies inside "Help" but its target does not, so a check of the path text
    // alone would let it through.
    ASSERT_TRUE(QFile::link(help.dir.file("secret.css"), help.dir.file("Help/linked.css")));

    // Listens on a free local port, so a request for the remote image would show up as a
    // connection.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString remote = QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort());

    HelpBrowser browser(help.root(), [](const QUrl&) {});
    EXPECT_EQ(browser.loadResource(QTextDocument::StyleSheetResource, QUrl("style.css")).toByteArray(),
              QByteArray("p { color: red; }"));
    EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, QUrl("img/dot.png")).toByteArray().isEmpty());
    for (const QString& name :
         {QStringLiteral("../secret.css"), QStringLiteral("linked.css"), help.dir.file("secret.css"),
          QUrl::fromLocalFile(help.dir.file("secret.css")).toString(), remote})
        EXPECT_FALSE(browser.loadResource(QTextDocument::StyleSheetResource, QUrl(name)).isValid())
            << name.toStdString();

    browser.showPage(QStringLiteral("<p><img src=\"%1\"><img src=\"img/dot.png\"></p>").arg(remote));
    browser.show();
    test::processEvents();
    // Gives a late request 200 ms to arrive; a timeout is the passing result.
    EXPECT_FALSE(server.waitForNewConnection(200)) << "a remote image was requested";
}

TEST(MacHelpView, ShowsThePageOfTheLanguageAtItsMinimumSize) {
    HelpFolder help;
    help.page("Help/sv.html", "<p>svenska ORVENA</p>");
    test::ScopedLocaleEnvironment locale("sv_SE.UTF-8");
    MacHelpView view(help.root());
    EXPECT_EQ(view.minimumSize(), QSize(560, 480));
    EXPECT_EQ(view.browser()->page(), QStringLiteral("<p>svenska Quill Marrow</p>"));
    // With openLinks on, QTextBrowser would follow clicks by itself and bypass the link rules.
    EXPECT_FALSE(view.browser()->openLinks());
}
