/*
 * Builds the photo information panel once, in the constructor, from metadata sections that do not
 * change afterwards. Each section becomes a checkable header and a card, and a GPS card with a
 * valid coordinate also gets a map block whose button leads to openInMaps. A header's toggled
 * signal drives the card, the arrow and the set of expanded sections, whether the user or
 * setExpanded caused it. Labels and headers are recorded in colored_ as they are made, and
 * recolour() goes through that list after building and on palette changes, while the painted
 * widgets resolve their colours as they paint.
 */
#include "Views/PhotoInfo/PhotoInfoDetailView.h"

#include "PhotoInfo/PhotoLocationLink.h"
#include "Platform/L10n.h"
#include "Platform/UrlSchemeHandler.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/ClearScrollContent.h"
#include "Views/Shell/TextStyle.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quill {
namespace {

// Resolving against the widget's current palette at each paint lets the custom-painted widgets
// follow an appearance change without an entry in colored_.
QColor color(const DynamicColor& dynamic, const QWidget* widget) { return dynamic.resolve(widget->palette()); }

// A rounded rectangle of the card fill behind the rows.
class CardFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(AppTheme::cardFill(), this));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// A one-pixel line in the secondary text colour at 0.35 opacity.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(0.35);
        painter.fillRect(rect(), color(AppTheme::textSecondary(), this));
    }
};

// The position without a map: no tile server is configured and nothing is fetched
// on its own, so a rounded well says "photoInfo.mapNotShown" plainly, with the
// coordinate below it. It takes no input.
class PositionView : public QWidget {
public:
    PositionView(double latitude, double longitude, QWidget* parent)
        : QWidget(parent), text_(coordinateText(latitude, longitude)) {
        setObjectName(QStringLiteral("position"));
        setFixedHeight(160);
        // The texts are painted and not held in labels, so assistive technology can learn them
        // only from this name.
        setAccessibleName(notice() + QStringLiteral(", ") + text_);
    }
    static QString notice() { return L10n::text("photoInfo.mapNotShown"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(AppTheme::surface(), this));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        // Two bands of 22 pixels meet at the vertical centre: with the fixed height of 160 the
        // notice takes 58 to 80 and the coordinate 80 to 102.
        const QRectF middle(0, height() / 2.0 - 22, width(), 22);
        painter.setFont(AppTheme::captionFont());
        painter.setPen(color(AppTheme::textSecondary(), this));
        painter.drawText(middle, Qt::AlignCenter, notice());
        painter.setPen(color(AppTheme::textPrimary(), this));
        painter.drawText(middle.translated(0, 22), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

}  // namespace

// The sections are built from the member fileInfo_, since the parameter has been moved from by
// then. This relies on fileInfo_ being declared before sections_, because members are initialised
// in declaration order. The default opener and handler check can be replaced through the setters
// after construction.
PhotoInfoDetailView::PhotoInfoDetailView(std::optional<QVariantMap> properties, std::optional<PhotoFileInfo> fileInfo,
                                         QWidget* parent)
    : QWidget(parent), fileInfo_(std::move(fileInfo)),
      sections_(buildMetadataSections(properties, fileInfo_)),
      opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      hasHandler_([](const QString& scheme) { return hasUrlSchemeHandler(scheme); }) {
    setMinimumSize(300, 360);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // This path returns early, so it has to call recolour() itself. No header exists then, and
    // setExpanded finds nothing to change.
    if (sections_.empty()) {
        auto* unavailable = new QLabel(L10n::text("photoInfo.unavailable"), this);
        unavailable->setObjectName(QStringLiteral("unavailable"));
        unavailable->setFont(AppTheme::captionFont());
        unavailable->setWordWrap(true);
        unavailable->setAlignment(Qt::AlignTop | Qt::AlignLeading);
        unavailable->setContentsMargins(16, 16, 16, 16);
        colored_.push_back({unavailable, false});
        outer->addWidget(unavailable);
        recolour();
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);
    for (const auto& section : sections_) {
        auto* header = new QToolButton(content);
        // setExpanded finds the header by this name, so the prefix must stay the same in both
        // places.
        header->setObjectName(QStringLiteral("section.") + section.id());
        header->setText(titleKey(section.kind));
        header->setCheckable(true);
        header->setAutoRaise(true);
        header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QFont font = AppTheme::bodyFont();
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        colored_.push_back({header, true});
        QWidget* card = makeCard(section);
        const bool open = expanded_.contains(section.kind);
        // The state is set before the signal is connected, so the handler does not run for it;
        // arrow and card visibility are therefore set by hand. At first this opens "general"
        // alone.
        header->setChecked(open);
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        card->setVisible(open);
        const auto kind = section.kind;
        // The one place where expanded_ changes after construction, which keeps it in step with
        // what is shown.
        connect(header, &QToolButton::toggled, this, [this, header, card, kind](bool on) {
            header->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            card->setVisible(on);
            if (on) expanded_.insert(kind);
            else expanded_.erase(kind);
        });
        stack->addWidget(header);
        stack->addWidget(card);
    }
    // Takes up the spare height, so that closed sections stay together at the top.
    stack->addStretch(1);
    setClearScrollContent(scroll, content);
    outer->addWidget(scroll);
    recolour();
}

// setPalette() sends a PaletteChange event that leads back here through changeEvent; the flag
// stops that recursion. The pointers in colored_ are used unchecked, so a widget listed there must
// not be deleted before the view.
void PhotoInfoDetailView::recolour() {
    if (recolouring_) return;
    recolouring_ = true;
    QPalette p = palette();
    p.setColor(QPalette::Window, AppTheme::windowBackground().resolve(p));
    setPalette(p);
    // Text colours are resolved against the palette the view has now, and again
    // when the appearance of the view changes.
    for (const auto& [widget, primary] : colored_)
        setWindowAndTextColor(widget, (primary ? AppTheme::textPrimary() : AppTheme::textSecondary()).resolve(p));
    recolouring_ = false;
}

void PhotoInfoDetailView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) recolour();
}

// Also adds its labels to colored_, so it must run before the recolour() that ends the
// constructor. The card starts as a child of the view and moves to the scroll content when it is
// added to the layout there.
QWidget* PhotoInfoDetailView::makeCard(const PhotoMetadataSection& section) {
    auto* card = new CardFrame(this);
    card->setObjectName(QStringLiteral("card.") + section.id());
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(0);
    // A divider follows each row that has a successor: three rows give two dividers. Comparing i +
    // 1 with the size avoids subtracting from an unsigned size of zero.
    for (std::size_t i = 0; i < section.rows.size(); ++i) {
        const auto& row = section.rows[i];
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        auto* label = new QLabel(row.label, card);
        label->setFont(AppTheme::captionFont());
        label->setWordWrap(true);
        colored_.push_back({label, true});
        auto* value = new QLabel(row.value, card);
        value->setObjectName(QStringLiteral("value.") + row.id);
        value->setFont(AppTheme::captionFont());
        // Values come from the photo's metadata. With Qt's automatic detection, one that contains
        // markup would be rendered as rich text instead of shown literally.
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        colored_.push_back({value, false});
        // Equal stretch factors share the width evenly between label and value.
        line->addWidget(label, 1, Qt::AlignTop);
        line->addWidget(value, 1, Qt::AlignTop);
        rows->addLayout(line);
        if (i + 1 < section.rows.size()) rows->addWidget(new Divider(card));
    }
    // The first tests ask whether a value is present, not whether it is non-zero, so latitude 0
    // still reaches isValidCoordinate. coordinate() applies the same condition, and the two should
    // change together.
    if (section.kind == PhotoMetadataSectionKind::gps && section.latitude && section.longitude &&
        isValidCoordinate(*section.latitude, *section.longitude)) {
        if (!section.rows.empty()) rows->addSpacing(10);
        rows->addWidget(makeMapBlock(*section.latitude, *section.longitude));
    }
    return card;
}

// Besides building the widgets this sets openFailed_, which openInMaps uses later. The label stays
// hidden until an attempt fails.
QWidget* PhotoInfoDetailView::makeMapBlock(double latitude, double longitude) {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("mapBlock"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new PositionView(latitude, longitude, block));
    auto* button = new QPushButton(L10n::text("photoInfo.showInMaps"), block);
    button->setObjectName(QStringLiteral("showInMaps"));
    button->setFont(AppTheme::captionFont());
    connect(button, &QPushButton::clicked, this, [this, latitude, longitude] { openInMaps(latitude, longitude); });
    layout->addWidget(button, 0, Qt::AlignLeading);
    openFailed_ = new QLabel(L10n::text("photoInfo.openMapFailed"), block);
    openFailed_->setObjectName(QStringLiteral("openMapFailed"));
    openFailed_->setFont(AppTheme::captionFont());
    openFailed_->setWordWrap(true);
    openFailed_->hide();
    colored_.push_back({openFailed_, false});
    layout->addWidget(openFailed_);
    return block;
}

// The first GPS section decides: if its coordinate is missing or invalid the answer is none, and
// later sections are not looked at.
std::optional<GeoCoordinate> PhotoInfoDetailView::coordinate() const {
    for (const auto& section : sections_) {
        if (section.kind != PhotoMetadataSectionKind::gps) continue;
        if (section.latitude && section.longitude && isValidCoordinate(*section.latitude, *section.longitude))
            return GeoCoordinate{*section.latitude, *section.longitude};
        return std::nullopt;
    }
    return std::nullopt;
}

QString PhotoInfoDetailView::coordinateText() const {
    const auto c = coordinate();
    // The qualified name is needed because this method hides the free function of the same name.
    return c ? quill::coordinateText(c->latitude, c->longitude) : QStringLiteral("none");
}

void PhotoInfoDetailView::setExpanded(PhotoMetadataSectionKind kind, bool open) {
    // Checking the header emits toggled, which does the rest. Nothing happens when it already has
    // that state or when no such section is shown.
    if (auto* header = findChild<QToolButton*>(QStringLiteral("section.") + rawValue(kind))) header->setChecked(open);
}

// Without a geo handler the first opener call is skipped and the web map is tried; with one, the
// web map is tried only if the geo link fails to open. Each std::function is tested first, because
// the setters can store an empty one and calling that throws.
void PhotoInfoDetailView::openInMaps(double latitude, double longitude) {
    const QString label = fileInfo_ ? fileInfo_->fileName : QString();
    bool opened = hasHandler_ && hasHandler_(QStringLiteral("geo")) && opener_ &&
                  opener_(geoLocationUrl(latitude, longitude, label));
    if (!opened) opened = opener_ && opener_(webMapUrl(latitude, longitude));
    // A later success hides the message again. The pointer is null when no map block was built,
    // and this public method can be called then too.
    if (openFailed_) openFailed_->setVisible(!opened);
}

}  // namespace quill
