#include "Views/MainWindow/MacFilmstrip.h"
#include "Views/MainWindow/MacFolderSidebar.h"
#include "Views/MainWindow/MacGalleryColumn.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"
#include "Views/MainWindow/LibraryTreeModel.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/AppearancePreference.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace quill;

namespace {

// Every label that shows text reads in the ink or the muted ink of the
// appearance its column has now.
void expectTextsOfVariant(const QWidget& column, bool dark, const char* what) {
    int checked = 0;
    for (const QLabel* label : column.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        const QColor text = label->palette().color(QPalette::WindowText);
        EXPECT_TRUE(text == AppTheme::ink().resolve(dark) || text == AppTheme::inkMuted().resolve(dark))
            << what << (dark ? " dark: " : " light: ") << label->text().toStdString() << " is "
            << text.name().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 2) << what;
}

// The colour a symbol is drawn in: its most opaque pixel's.
QColor inkOf(const QPixmap& symbol) {
    const QImage image = symbol.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor strongest(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() > strongest.alpha()) strongest = c;
    return strongest;
}

// Equal up to the rounding of the symbol's drawing.
bool sameInk(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

}  // namespace

// Symbols and the accent button are coloured when built; a later switch of the
// appearance must recolour them like the texts around them.
TEST(ColumnAppearance, HeaderSymbolsAndTheOpenFolderButtonFollowASwitch) {
    test::WorkspaceFixture fixture;
    auto workspace = fixture.make();
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        QWidget window;
        applyAppearance(&window, dark ? AppearancePreference::Light : AppearancePreference::Dark);
        auto* gallery = new MacGalleryColumn(workspace, 12.0, &window);
        auto* sidebar = new MacFolderSidebar(workspace, &window);
        applyAppearance(&window, dark ? AppearancePreference::Dark : AppearancePreference::Light);

        const QColor muted = AppTheme::inkMuted().resolve(dark);
        EXPECT_TRUE(sameInk(inkOf(gallery->searchSymbol()->pixmap()), muted));
        EXPECT_TRUE(sameInk(inkOf(gallery->gridSymbol()->pixmap()), muted));
        EXPECT_TRUE(sameInk(inkOf(gallery->clearButton()->icon().pixmap(16)), muted));
        EXPECT_TRUE(sameInk(inkOf(sidebar->addButton()->icon().pixmap(16)), AppTheme::ink().resolve(dark)));
        const QPalette button = sidebar->openFolderButton()->palette();
        EXPECT_EQ(button.color(QPalette::Button), AppTheme::accent().resolve(dark));
        EXPECT_EQ(button.color(QPalette::ButtonText), QColor(Qt::white));
    }
}

// The headings are built before the window gets its appearance and must follow
// every switch after that, both ways.
TEST(ColumnAppearance, HeadingsFollowTheAppearanceAtBuildAndAfterASwitch) {
    test::WorkspaceFixture fixture;
    auto workspace = fixture.make();
    workspace->setSelectedFolderURL(QStringLiteral("/photos/Summer"));
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> columns[] = {
        {"sidebar", [&] { return std::make_unique<MacFolderSidebar>(workspace); }},
        {"gallery", [&] { return std::make_unique<MacGalleryColumn>(workspace, 12.0); }},
        {"filmstrip", [&] { return std::make_unique<MacFilmstrip>(workspace); }},
    };
    for (const auto& [what, make] : columns) {
        for (const bool firstDark : {true, false}) {
            QWidget window;
            applyAppearance(&window, firstDark ? AppearancePreference::Dark : AppearancePreference::Light);
            std::unique_ptr<QWidget> column = make();
            column->setParent(&window);
            expectTextsOfVariant(*column, firstDark, what);
            applyAppearance(&window, firstDark ? AppearancePreference::Light : AppearancePreference::Dark);
            expectTextsOfVariant(*column, !firstDark, what);
            column.release();  // the window owns it now
        }
    }
}

// Under the system appearance the selected folder is marked in the accent, not in
// the platform's own selection colour.
TEST(ColumnAppearance, TheSidebarSelectsInTheAccentInEveryAppearance) {
    test::WorkspaceFixture fixture;
    auto workspace = fixture.make();
    for (const AppearancePreference preference : kAllAppearancePreferences) {
        QWidget window;
        auto* sidebar = new MacFolderSidebar(workspace, &window);
        applyAppearance(&window, preference);
        const QPalette& tree = sidebar->tree()->palette();
        EXPECT_EQ(tree.color(QPalette::Active, QPalette::Highlight), AppTheme::accent().resolve(tree))
            << rawValue(preference).toStdString();
        EXPECT_EQ(tree.color(QPalette::Inactive, QPalette::Highlight), AppTheme::accent().resolve(tree))
            << rawValue(preference).toStdString();
    }
}

// The tree draws its expander arrows in the window text of its palette; in the
// dark appearance they must stand out from the dark backdrop.
TEST(ColumnAppearance, TheSidebarsExpanderArrowsAreBrightInTheDark) {
    test::WorkspaceFixture fixture;
    test::TempDir dir;
    auto workspace = fixture.make();
    QDir().mkpath(dir.file(QStringLiteral("Photos/Trips")));
    LibraryRoot root;
    root.id = QUuid::createUuid();
    root.url = standardizedPath(dir.file(QStringLiteral("Photos")));
    root.displayName = QStringLiteral("Photos");
    root.children = {{standardizedPath(dir.file(QStringLiteral("Photos/Trips"))), QStringLiteral("Trips"), {}}};
    root.isOnline = true;
    workspace->setLibraryRoots({root});

    QWidget window;
    applyAppearance(&window, AppearancePreference::Light);
    auto* sidebar = new MacFolderSidebar(workspace, &window);
    window.resize(260, 300);
    sidebar->resize(260, 300);
    applyAppearance(&window, AppearancePreference::Dark);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTreeView* tree = sidebar->tree();
    EXPECT_EQ(tree->palette().color(QPalette::WindowText), AppTheme::ink().resolve(true));

    // The arrow sits left of the root row's text.
    const QRect row = tree->visualRect(sidebar->model()->index(0, 0));
    ASSERT_TRUE(row.isValid());
    const QImage shot = tree->viewport()->grab(QRect(0, row.top(), row.left(), row.height())).toImage();
    int brightest = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) brightest = std::max(brightest, shot.pixelColor(x, y).lightness());
    EXPECT_GT(brightest, 150);
}
