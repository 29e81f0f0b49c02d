/*
 * Checks how licence notices are found, linked and shown. The first tests call LicenseResources
 * directly: a temporary folder stands in for the app's own, the locale variables choose the
 * language, and a link is sorted into a licence page, an outside address or neither. Two tests
 * read the built-in texts instead and check that the notices and the licence routes fit together.
 * The last test drives MacLicensesView from a click on a link through the stack of pages and back
 * to the notices.
 */
#include "Views/Licenses/MacLicensesView.h"

#include "Platform/L10n.h"
#include "Support/TestSupport.h"
#include "Views/Licenses/MarkdownBlocksView.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/AppearancePreference.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// A label that isn't there gives a marker text, so the comparison fails with a readable message
// instead of a crash on a null pointer.
QString labelText(const QWidget* page, const char* name) {
    const auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no label>");
}

}  // namespace

// An entry needs two files with the same base name: the model NAME.onnx and licenses/NAME.txt. The
// first three lines of the text give the title, the origin and the licence.
TEST(LicenseResources, InstalledModelsNoticeListsOnlyInstalledModels) {
    test::TempDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("licenses"));
    // The ASSERT inside the lambda returns from the lambda alone; after a failed open the test
    // itself goes on and fails at the comparisons.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(folder.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // With no model in the folder yet, the notice refers the reader to the documentation instead
    // of showing an empty list.
    EXPECT_TRUE(LicenseResources::installedModelsNotice(folder.path()).contains(QStringLiteral("docs/models.md")));
    write(QStringLiteral("SuperResolution_x4.onnx"), "x");
    write(QStringLiteral("licenses/SuperResolution_x4.txt"),
          "ESRGAN (thick)\nnpm package esrgan 1.0.0\nLicence: MIT\n\nMIT License\n\nCopyright (c) 2021 A. Author\n");
    write(QStringLiteral("FaceDetection.onnx"), "x");
    write(QStringLiteral("licenses/FaceDetection.txt"),
          "BlazeFace\nthe package\nLicence: Apache-2.0\n\nApache\n   Copyright [yyyy] [name of copyright owner]\n");
    write(QStringLiteral("licenses/Deblur.txt"), "Deblur\nnot installed\nLicence: MIT\n");  // no model file
    // The model is there but its text has one line instead of three, so the expected list leaves
    // it out without failing the others.
    write(QStringLiteral("Broken.onnx"), "x");
    write(QStringLiteral("licenses/Broken.txt"), "one line only");
    const QString notice = LicenseResources::installedModelsNotice(folder.path());
    // The order differs from the order of writing: FaceDetection comes before SuperResolution_x4.
    // The titles BlazeFace and ESRGAN sort the same way, so this doesn't settle which of the two
    // is the key.
    EXPECT_EQ(notice, QStringLiteral(
                          "# Installed models\n\nThe restoration models installed with the program, each used under "
                          "its own licence:\n\n"
                          "- **BlazeFace** (`FaceDetection`): the package. Licence: Apache-2.0 ([Apache License "
                          "2.0](quillmarrow://apache-license))\n"
                          "- **ESRGAN (thick)** (`SuperResolution_x4`): npm package esrgan 1.0.0. Licence: MIT ([MIT "
                          "licence](quillmarrow://mit-license)). Copyright (c) 2021 A. Author"));
}

// The language part of the locale decides: de_DE and de_CH both get the .de file. dsb_DE has the
// same country as the first case but another language, so a check for "DE" or for the first letter
// alone would fail here.
TEST(LicenseResources, GermanVariantOnlyForGerman) {
    test::TempDir root;
    ASSERT_TRUE(test::writeFile(root.file("Licenses/GFPGAN_NOTICE.txt"), "english"));
    ASSERT_TRUE(test::writeFile(root.file("Licenses/GFPGAN_NOTICE.de.txt"), "deutsch"));
    ASSERT_TRUE(test::writeFile(root.file("REAL_ESRGAN_NOTICE.txt"), "top level"));       // second place to look
    // 0xC3 opens a two-byte sequence and 0x28 can't continue it, so the bytes don't decode.
    ASSERT_TRUE(test::writeFile(root.file("Licenses/COLORIZE_NOTICE.txt"), "\xc3\x28"));  // not UTF-8
    const struct {
        const char* lang;
        const char* gfpgan;
    } cases[] = {{"de_DE.UTF-8", "deutsch"}, {"de_CH", "deutsch"},  {"fr_FR.UTF-8", "english"},
                 {"en_US", "english"},       {"dsb_DE", "english"}, {"C", "english"}};
    for (const auto& c : cases) {
        // Set anew in every round, so both lookups below run under the language of this case.
        test::ScopedLocaleEnvironment locale(c.lang);
        EXPECT_EQ(LicenseResources::loadNoticeText("GFPGAN_NOTICE", root.path()), QString::fromUtf8(c.gfpgan))
            << c.lang;
        // This notice has no .de file, so in the German cases too the plain one must be found,
        // here outside the Licenses folder.
        EXPECT_EQ(LicenseResources::loadNoticeText("REAL_ESRGAN_NOTICE", root.path()), QStringLiteral("top level"));
    }
    test::ScopedLocaleEnvironment locale("de_DE");
    // A file that can't be decoded is reported just like one that doesn't exist, so no garbled
    // text reaches the page.
    EXPECT_EQ(LicenseResources::loadNoticeText("COLORIZE_NOTICE", root.path()),
              QStringLiteral("COLORIZE_NOTICE missing from the app bundle."));
    // Dereferencing the route relies on mit-license being a known host, which the next test
    // checks. The folder holds no MIT_LICENSE.txt, so the message names the file that was looked
    // for.
    EXPECT_EQ(
        LicenseResources::loadLicenseText(*LicenseResources::routeFor(QUrl("quillmarrow://mit-license")), root.path()),
        QStringLiteral("MIT_LICENSE.txt missing from the app bundle."));
}

// The two questions are asked separately, and a link may get "no" to both, as file: and
// javascript: do. The form without slashes fails because apache-license is then the path of the
// URL and not its host.
TEST(LicenseResources, InternalLinksAndOutsideLinks) {
    const struct {
        const char* url;
        const char* page;  // nullptr: no licence page
        bool outside;
    } cases[] = {
        {"quillmarrow://apache-license", "APACHE_LICENSE.txt", false},
        {"quillmarrow://gfpgan-license", "GFPGAN_LICENSE.txt", false},
        {"quillmarrow://realesrgan-license", "REAL_ESRGAN_LICENSE.txt", false},
        {"quillmarrow://mit-license", "MIT_LICENSE.txt", false},
        {"quillmarrow://lgpl-license", "LGPL_LICENSE.txt", false},
        {"quillmarrow://unknown-license", nullptr, false},
        {"quillmarrow:apache-license", nullptr, false},
        {"Quillmarrow2://apache-license", nullptr, false},
        {"https://example.com/licence", nullptr, true},
        {"http://example.com", nullptr, true},
        {"mailto:a@example.com", nullptr, true},
        {"file:///etc/passwd", nullptr, false},
        {"javascript:alert(1)", nullptr, false},
        {"apache-license", nullptr, false},
    };
    for (const auto& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        const auto route = LicenseResources::routeFor(url);
        // No route is compared as an empty title, so one line covers both kinds of case; a null
        // QString equals an empty one.
        EXPECT_EQ(route ? route->title() : QString(), QString::fromUtf8(c.page ? c.page : "")) << c.url;
        EXPECT_EQ(LicenseResources::opensOutside(url), c.outside) << c.url;
    }
}

// Works in both directions: a link in a notice must lead to a licence page or to an https address,
// and a licence page must be linked from at least one notice. A new route therefore needs its
// text, its subtitle and a link.
TEST(LicenseResources, EveryShippedNoticeAndLicenceIsBuiltInAndEveryLinkLeadsSomewhere) {
    test::ScopedLocaleEnvironment locale("en_GB.UTF-8");
    const QRegularExpression link(QStringLiteral("\\]\\(([^)]*)\\)"));
    // Collected over all notices first, since a licence may be linked from any one of them.
    QSet<QString> linked;
    for (const QString& name : LicenseResources::noticeBaseNames()) {
        const auto text = LicenseResources::loadResourceText(name);
        ASSERT_TRUE(text) << name.toStdString();
        for (const auto& match : link.globalMatch(*text)) {
            const QUrl url(match.captured(1));
            const auto route = LicenseResources::routeFor(url);
            // Stricter than opensOutside(): a shipped notice with an http or mailto link fails
            // here.
            EXPECT_TRUE(route || url.scheme() == QLatin1String("https")) << match.captured(1).toStdString();
            if (route) linked << QString::fromLatin1(route->host);
        }
    }
    for (const auto& route : LicenseResources::routes()) {
        EXPECT_TRUE(LicenseResources::loadResourceText(QString::fromLatin1(route.baseName))) << route.baseName;
        EXPECT_TRUE(linked.contains(QString::fromLatin1(route.host))) << route.host << " is never linked";
        // Fails if the lookup hands back the key itself instead of a text.
        EXPECT_NE(L10n::text(route.subtitleKey), QString::fromLatin1(route.subtitleKey)) << route.subtitleKey;
    }
}

// The setup installs ESRGAN "thick" for ×4 and no face-restoration, Real-ESRGAN or
// deblurring model: those notices say so instead of reading as if they were in use.
TEST(LicenseResources, ShippedNoticesSayWhichModelsComeWithTheProgram) {
    // The phrases looked for are English, so the language must not depend on the machine that runs
    // the test.
    test::ScopedLocaleEnvironment locale("en_GB.UTF-8");
    for (const char* name : {"GFPGAN_NOTICE", "REAL_ESRGAN_NOTICE", "DEBLUR_NOTICE"}) {
        const auto text = LicenseResources::loadResourceText(QString::fromLatin1(name));
        ASSERT_TRUE(text) << name;
        EXPECT_TRUE(text->contains(QStringLiteral("Not installed with the program"))) << name;
        EXPECT_TRUE(text->contains(QStringLiteral("only once you install"))) << name;
    }
    const auto sr = LicenseResources::loadResourceText(QStringLiteral("REAL_ESRGAN_NOTICE"));
    ASSERT_TRUE(sr);
    EXPECT_TRUE(sr->contains(QStringLiteral("ESRGAN \"thick\"")));
}

// One view is taken through a whole visit, so the steps depend on each other: the path grows to
// two pages, stays there while links are ignored or handed out, and shrinks to none.
TEST(MacLicensesView, NoticesInOrderAndLicencePagesPushedAndPopped) {
    test::TempDir root;
    // Only this notice and the Apache licence exist in the folder; the other notices and the MIT
    // licence must show their messages for a missing file.
    ASSERT_TRUE(test::writeFile(root.file("Licenses/GFPGAN_NOTICE.txt"),
                                "# GFPGAN\n\nSee the [Apache licence](quillmarrow://apache-license)."));
    ASSERT_TRUE(test::writeFile(root.file("Licenses/APACHE_LICENSE.txt"), "Apache text"));
    QList<QUrl> outside;
    // The callback records outside links, so the test opens no browser or mail program.
    MacLicensesView view(root.path(), [&](const QUrl& url) { outside << url; });
    view.resize(600, 500);
    view.show();
    EXPECT_EQ(view.minimumSize(), QSize(560, 480));

    // The names come in the order of the object tree, not by position on the screen.
    QStringList order;
    for (const auto* notice : view.findChildren<MarkdownBlocksView*>()) order << notice->objectName();
    // The installed models first, then the notices.
    EXPECT_EQ(order, QStringList({"installedModels", "notice:GFPGAN_NOTICE", "notice:REAL_ESRGAN_NOTICE",
                                  "notice:COLORIZE_NOTICE", "notice:DEBLUR_NOTICE", "notice:LIBRARIES_NOTICE"}));
    // Six blocks have five gaps but only four dividers: as many as there are gaps between the five
    // notices.
    EXPECT_EQ(view.findChildren<QFrame*>(QStringLiteral("divider")).size(), 4);
    const auto* missing = view.findChild<MarkdownBlocksView*>(QStringLiteral("notice:DEBLUR_NOTICE"));
    ASSERT_EQ(missing->findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(missing->findChild<QLabel*>()->text(), QStringLiteral("DEBLUR_NOTICE missing from the app bundle."));

    // The link inside the first notice, as its label reports a click.
    QLabel* withLink = nullptr;
    // The labels hold HTML by now, so the link is recognised by its tag and not by the Markdown it
    // came from.
    for (QLabel* label :
         view.findChild<MarkdownBlocksView*>(QStringLiteral("notice:GFPGAN_NOTICE"))->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("<a "))) withLink = label;
    ASSERT_NE(withLink, nullptr);
    // Links are drawn in the accent of the appearance in use.
    applyAppearance(&view, AppearancePreference::Dark);
    // The colour is written into the label's HTML, so a switch has to change the text. The same
    // label is read after both switches and clicked afterwards, so it must be updated in place,
    // not replaced.
    EXPECT_TRUE(withLink->text().contains(AppTheme::accent().dark.name())) << withLink->text().toStdString();
    applyAppearance(&view, AppearancePreference::Light);
    EXPECT_TRUE(withLink->text().contains(AppTheme::accent().light.name())) << withLink->text().toStdString();
    emit withLink->linkActivated(QStringLiteral("quillmarrow://apache-license"));
    ASSERT_EQ(view.path().size(), 1u);
    EXPECT_EQ(view.path()[0].title(), QStringLiteral("APACHE_LICENSE.txt"));
    // The notices are the first page of the stack, so the count is one more than the length of the
    // path.
    EXPECT_EQ(view.count(), 2);
    QWidget* page = view.currentWidget();
    EXPECT_EQ(labelText(page, "title"), QStringLiteral("APACHE_LICENSE.txt"));
    EXPECT_EQ(labelText(page, "subtitle"), L10n::text("licenses.apacheLicenseHeading"));
    EXPECT_EQ(labelText(page, "text"), QStringLiteral("Apache text"));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("text"))->textInteractionFlags() & Qt::TextSelectableByMouse);

    // A licence without a file still gets its page, with the message as its text.
    view.activateLink(QUrl("quillmarrow://mit-license"));  // a page on top of a page
    ASSERT_EQ(view.path().size(), 2u);
    EXPECT_EQ(labelText(view.currentWidget(), "text"), QStringLiteral("MIT_LICENSE.txt missing from the app bundle."));

    // None of these may push a page or reach the callback. ftp is refused although it is a web
    // address of a kind: it is neither a licence route nor handed outside.
    for (const char* ignored : {"quillmarrow://unknown", "file:///etc/passwd", "javascript:alert(1)", "ftp://x.org/"})
        view.activateLink(QUrl(QString::fromUtf8(ignored)));
    EXPECT_EQ(view.path().size(), 2u);
    EXPECT_TRUE(outside.isEmpty());
    view.activateLink(QUrl("https://example.com/"));
    view.activateLink(QUrl("mailto:a@example.com"));
    EXPECT_EQ(outside, (QList<QUrl>{QUrl("https://example.com/"), QUrl("mailto:a@example.com")}));

    // The button is looked up in the current page, as the Apache page below it in the stack may
    // have one of the same name.
    QTest::mouseClick(view.currentWidget()->findChild<QPushButton*>(QStringLiteral("back")), Qt::LeftButton);
    ASSERT_EQ(view.path().size(), 1u);
    EXPECT_EQ(labelText(view.currentWidget(), "title"), QStringLiteral("APACHE_LICENSE.txt"));
    view.goBack();
    EXPECT_TRUE(view.path().empty());
    // Index 0 is the page with the notices, which goBack() must leave in place.
    EXPECT_EQ(view.currentIndex(), 0);
    view.goBack();  // nothing to pop
    // Pages that were left are taken out of the stack, not just hidden, and a further goBack()
    // doesn't remove the first page.
    EXPECT_EQ(view.count(), 1);
}
