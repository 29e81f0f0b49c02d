/*
 * Shows the photo's current LUT on a menu button and lets the user pick another. A chosen row goes
 * through choose() to the panel commands, and the model's adjustmentsChanged signal then leads to
 * refresh(), which sets the button's name and the checked row. A change in the store rebuilds the
 * rows first and ends in the same refresh(). The store and the commands are held by reference and
 * must outlive the section; the model is held weakly.
 */
#include "Views/Editor/LUTSection.h"

#include "Editor/EditorViewModel.h"
#include "LUTLibrary/LUTStore.h"
#include "Platform/L10n.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/PanelButton.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/TextStyle.h"

#include <QActionGroup>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quill {

namespace {

constexpr qreal sectionCornerRadius = 10;

}  // namespace

// ---- the menu's button ----

LUTMenuButton::LUTMenuButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::subheadlineFont());
}

// The painted name may be shortened, so the tooltip and accessible name carry it whole. sizeHint()
// depends on the name too, hence updateGeometry().
void LUTMenuButton::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    setAccessibleName(name);
    setToolTip(name);
    updateGeometry();
    update();
}

int LUTMenuButton::chevronSize() const { return QFontMetrics(AppTheme::captionFont()).height(); }

QRect LUTMenuButton::chevronRect() const {
    const int size = chevronSize();
    return {width() - paddingX - size, (height() - size) / 2, size, size};
}

QRect LUTMenuButton::nameRect() const {
    const int right = chevronRect().left() - gap;
    // In a button 200 wide with a padding of 12, a gap of 8 and a chevron of 16, the chevron
    // starts at 172 and the name gets 152, from 12 to 164. A very narrow button gives 0, not a
    // negative width.
    return {paddingX, 0, std::max(0, right - paddingX), height()};
}

QString LUTMenuButton::shownName() const {
    return QFontMetrics(font()).elidedText(name_, Qt::ElideRight, nameRect().width());
}

QSize LUTMenuButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {2 * paddingX + metrics.horizontalAdvance(name_) + gap + chevronSize(),
            std::max(metrics.height(), chevronSize()) + 2 * paddingY};
}

// Leaves 24 for the name whatever its length, so a long name is elided instead of forcing the
// panel wider.
QSize LUTMenuButton::minimumSizeHint() const { return {2 * paddingX + gap + chevronSize() + 24, sizeHint().height()}; }

void LUTMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    QColor fill = AppTheme::fieldBackground().resolve(p);
    if (isDown()) fill = fill.darker(112);
    fillRoundedRect(painter, QRectF(rect()), sectionCornerRadius, fill);
    painter.setFont(font());
    painter.setPen(AppTheme::primaryText().resolve(p));
    painter.drawText(nameRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownName());
    const QPixmap chevron = SymbolIcon::pixmap(QStringLiteral("chevron.up.chevron.down"),
                                               AppTheme::secondaryText().resolve(p), chevronSize(), devicePixelRatioF());
    if (!chevron.isNull()) painter.drawPixmap(chevronRect().topLeft(), chevron);
}

// ---- the section ----

LUTSection::LUTSection(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, LUTStore& store,
                       QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands), store_(store) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    title_ = new QLabel(L10n::text("lut.title"), this);
    title_->setFont(weighted(AppTheme::subheadlineFont(), QFont::DemiBold));
    column->addWidget(title_);
    button_ = new LUTMenuButton(this);
    // setMenu() does not take ownership, so the button is made the menu's parent and deletes it.
    menu_ = new QMenu(button_);
    menu_->setTitle(L10n::text("lut.title"));
    button_->setMenu(menu_);
    column->addWidget(button_);
    rows_ = new QActionGroup(this);
    rows_->setExclusive(true);
    manage_ = new PanelButton(L10n::text("lut.manage"), PanelButton::Style::secondary, 10, this);
    column->addWidget(manage_);
    connect(manage_, &QAbstractButton::clicked, this, &LUTSection::manageRequested);

    applyColors();
    connect(&store_, &LUTStore::itemsChanged, this, &LUTSection::rebuildMenu);
    if (model) connect(model.get(), &EditorViewModel::adjustmentsChanged, this, &LUTSection::refresh);
    rebuildMenu();
}

// Empty when the model is gone, no LUT is set, or the set one is no longer in the store. In that
// last case the section shows "none" while the model's adjustments stay untouched.
std::optional<QUuid> LUTSection::currentLUT() const {
    const auto model = model_.lock();
    if (!model) return std::nullopt;
    const auto& id = model->adjustments().lutID;
    if (!id || !store_.asset(*id)) return std::nullopt;
    return id;
}

void LUTSection::rebuildMenu() {
    // actions() returns a copy of the list, so removing rows inside the loop is fine. Deleting an
    // action also takes it out of the menu.
    for (QAction* row : rows_->actions()) {
        rows_->removeAction(row);
        delete row;
    }
    const auto addRow = [this](QString text, std::optional<QUuid> id) {
        // A menu reads a single "&" as a shortcut marker: "Black & White" must stay whole.
        QAction* row = menu_->addAction(text.replace(QLatin1Char('&'), QLatin1String("&&")));
        row->setCheckable(true);
        // The "none" row is left without data, and refresh() recognises it by that.
        if (id) row->setData(*id);
        rows_->addAction(row);
        // triggered comes from a user's choice and not from setChecked(), so refresh() can move
        // the check without writing adjustments.
        connect(row, &QAction::triggered, this, [this, id] { choose(id); });
    };
    addRow(L10n::text("lut.none"), std::nullopt);
    for (const LUTAsset& item : store_.items()) addRow(item.displayName, item.id);
    const bool any = !store_.items().empty();
    // With an empty store the title and button disappear, while the manage button stays as the way
    // to add LUTs.
    title_->setVisible(any);
    button_->setVisible(any);
    refresh();
}

void LUTSection::refresh() {
    const auto current = currentLUT();
    const auto asset = current ? store_.asset(*current) : std::nullopt;
    button_->setName(asset ? asset->displayName : L10n::text("lut.none"));
    for (QAction* row : rows_->actions()) {
        const bool isNone = !row->data().isValid();
        // With a current LUT, the row holding its id is checked and "none" is not; without one,
        // just "none" is.
        row->setChecked(current ? !isNone && row->data().toUuid() == *current : isNone);
    }
}

void LUTSection::choose(std::optional<QUuid> id) {
    commands_.writeAdjustments([id](EditAdjustments& adjustments) { adjustments.lutID = id; });
    refresh();  // an unchanged write leaves the check where the model has it
}

void LUTSection::applyColors() {
    QPalette p = title_->palette();
    // QLabel draws its text in WindowText. The new palette is set on the label alone, so the
    // section gets no further PaletteChange from it.
    p.setColor(QPalette::WindowText, AppTheme::primaryText().resolve(palette()));
    title_->setPalette(p);
}

void LUTSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColors();
    QWidget::changeEvent(event);
}

}  // namespace quill
