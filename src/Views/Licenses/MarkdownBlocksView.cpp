/*
 * Builds a column of labels from a Markdown source, once, in the constructor: parseBlocks gives
 * the blocks, and each text goes through inlineHtml into a rich-text label. Labels that contain
 * links are also remembered with their HTML, so that applyLinkColour can write them again in the
 * current accent colour after construction and on each palette change. A clicked link leaves as
 * the linkActivated signal, and the owner decides what to do with it.
 */
#include "Views/Licenses/MarkdownBlocksView.h"

#include "Views/Licenses/MarkdownBlocks.h"
#include "Views/Shell/AppTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quill {
namespace {

// A font sized in pixels has no positive point size and keeps its size; 12 pt at 1.25 gives 15 pt.
QFont weighted(QFont font, QFont::Weight weight, double scale = 1.0) {
    font.setWeight(weight);
    if (scale != 1.0 && font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

}  // namespace

MarkdownBlocksView::MarkdownBlocksView(const QString& source, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const auto label = [this](const QString& markdown, const QFont& font) {
        auto* text = new QLabel(this);
        text->setTextFormat(Qt::RichText);
        const QString html = MarkdownBlocks::inlineHtml(markdown);
        text->setText(html);
        // The HTML is kept as inlineHtml wrote it, because applyLinkColour searches for the
        // uncoloured anchor on every run.
        if (html.contains(QLatin1String("<a href="))) linkedLabels_.emplace_back(text, html);
        text->setFont(font);
        text->setWordWrap(true);
        text->setOpenExternalLinks(false);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                      Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(text, &QLabel::linkActivated, this, [this](const QString& link) { emit linkActivated(QUrl(link)); });
        return text;
    };

    for (const auto& block : MarkdownBlocks::parseBlocks(source)) {
        switch (block.kind) {
        case MarkdownBlocks::Block::Kind::title:
            column->addWidget(label(block.text, weighted(AppTheme::bodyFont(), QFont::DemiBold, 1.25)));
            break;
        case MarkdownBlocks::Block::Kind::heading: {
            QLabel* heading = label(block.text, weighted(AppTheme::bodyFont(), QFont::DemiBold));
            heading->setContentsMargins(0, 6, 0, 0);
            column->addWidget(heading);
            break;
        }
        case MarkdownBlocks::Block::Kind::paragraph: column->addWidget(label(block.text, AppTheme::bodyFont())); break;
        case MarkdownBlocks::Block::Kind::list: {
            auto* list = new QVBoxLayout;
            list->setSpacing(4);
            for (const QString& item : block.items) {
                auto* row = new QHBoxLayout;
                row->setSpacing(8);
                auto* bullet = new QLabel(QStringLiteral("•"), this);
                bullet->setFont(AppTheme::bodyFont());
                // Aligned to the top, the bullet stays beside the first line of an item that
                // wraps.
                row->addWidget(bullet, 0, Qt::AlignTop);
                row->addWidget(label(item, AppTheme::bodyFont()), 1);
                list->addLayout(row);
            }
            column->addLayout(list);
            break;
        }
        }
    }
    // Has to come last, when linkedLabels_ is complete.
    applyLinkColour();
}

void MarkdownBlocksView::applyLinkColour() {
    // Rich text takes the link colour from the application palette when the text is
    // set; an inline colour keeps links readable in either appearance. Anchors come
    // only from inlineHtml, which escapes every '<' of the source.
    const QString anchor =
        QStringLiteral("<a style=\"color:%1\" href=").arg(AppTheme::accent().resolve(palette()).name());
    for (auto& [label, html] : linkedLabels_) {
        // The replacement works on a copy: a coloured anchor no longer matches the search, so a
        // second palette change would find nothing to recolour.
        QString coloured = html;
        label->setText(coloured.replace(QLatin1String("<a href="), anchor));
    }
}

void MarkdownBlocksView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyLinkColour();
}

}  // namespace quill
