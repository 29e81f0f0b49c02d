#include "Views/Editor/ModelMissingNote.h"

#include "Restoration/ModelLocations.h"
#include "Views/Shell/AppTheme.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

using namespace quill;

namespace {

// The anchor of a label's rich text: where it leads and the colour it is drawn in.
std::pair<QString, QColor> firstLink(const QLabel& label) {
    QTextDocument document;
    document.setHtml(label.text());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextCharFormat format = it.fragment().charFormat(); format.isAnchor())
                return {format.anchorHref(), format.foreground().color()};
    return {};
}

}  // namespace

// The models folder's link is drawn in the link colour of the appearance the note is
// shown in, and follows a change of appearance (not the application's light blue).
TEST(ModelMissingNote, TheModelsFolderLinkTakesTheLinkColourOfTheAppearance) {
    QWidget panel;
    QLabel* note = modelMissingNote("restore.faceModelMissing", &panel);
    for (const bool dark : {true, false, true}) {
        const QPalette appearance = AppTheme::palette(dark);
        panel.setPalette(appearance);
        const auto [href, colour] = firstLink(*note);
        EXPECT_EQ(colour.name().toStdString(), appearance.color(QPalette::Link).name().toStdString()) << (dark ? "dark" : "light");
        EXPECT_EQ(QUrl(href), QUrl::fromLocalFile(modelsFolderForPeople()));
    }
}
