/*
 * Shows the store's profiles as a sideways scrolling strip of chips and turns clicks into signals.
 * Data runs one way: a store signal leads to syncProfiles() or syncActive(), which bring the chips
 * in line with the store. A click on a chip only emits `selected`; the mark moves when the store
 * reports a new active id. chips_ holds the profile chips in the store's order, and the strip's
 * layout keeps them between the none chip and a trailing stretch.
 */
#include "Views/Profiles/ProfileChipBar.h"

#include "Model/ProfileStore.h"
#include "Platform/L10n.h"
#include "Views/Profiles/ProfileChip.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/ClearScrollContent.h"
#include "Views/Shell/PaintStyle.h"
#include "Views/Shell/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace quill {

namespace {

constexpr int spacing = 8;

// A scroll area that turns the wheel's and trackpad's movement, vertical or
// horizontal, into sideways scrolling.
class SidewaysScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint pixels = event->pixelDelta();
        const QPoint angle = event->angleDelta();
        // The larger axis wins and a tie goes to the horizontal one: (3, -10) gives -10. Pixel
        // deltas are used when the device reports them, else the wheel's angle.
        auto dominant = [](QPoint p) { return std::abs(p.x()) >= std::abs(p.y()) ? p.x() : p.y(); };
        // 120 eighths of a degree (one notch) scroll 40 px.
        const int delta = !pixels.isNull() ? dominant(pixels) : dominant(angle) / 3;
        QScrollBar* bar = horizontalScrollBar();
        const int before = bar->value();
        bar->setValue(before - delta);
        // The bar clamps its value, so at either end nothing moves and the event is left
        // unaccepted for the parent to scroll with.
        event->setAccepted(bar->value() != before);
    }
};

// The square button that opens the profile manager.
class ManageButton final : public QAbstractButton {
public:
    explicit ManageButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setToolTip(L10n::text("profile.manage"));
        setAccessibleName(L10n::text("profile.manage"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRoundedRect(painter, QRectF(rect()), 8, AppTheme::well().resolve(palette()));
        const int glyph = 15;
        const QPixmap pixmap = SymbolIcon::pixmap(QStringLiteral("slider.horizontal.3"),
                                                  AppTheme::ink().resolve(palette()), glyph, devicePixelRatioF());
        // In whole pixels (28 - 15) / 2 is 6, which leaves 7 px on the far side.
        if (!pixmap.isNull()) painter.drawPixmap((width() - glyph) / 2, (height() - glyph) / 2, pixmap);
    }
};

}  // namespace

ProfileChipBar::ProfileChipBar(ProfileStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);

    scrollArea_ = new SidewaysScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("profileChipStrip"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* content = new QWidget;
    chipLayout_ = new QHBoxLayout(content);
    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(spacing);
    // Keeps the content at least as wide as its chips need, so a strip too long for the view
    // scrolls instead of squeezing them.
    chipLayout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    noneChip_ = new NoneProfileChip(content);
    chipLayout_->addWidget(noneChip_, 0, Qt::AlignVCenter);
    chipLayout_->addStretch(1);
    setClearScrollContent(scrollArea_, content);
    scrollArea_->setFixedHeight(noneChip_->sizeHint().height() + 2);
    layout->addWidget(scrollArea_, 1, Qt::AlignVCenter);

    manageButton_ = new ManageButton(this);
    manageButton_->setObjectName(QStringLiteral("profileManageButton"));
    layout->addWidget(manageButton_, 0, Qt::AlignVCenter);

    connect(noneChip_, &QAbstractButton::clicked, this, [this] { Q_EMIT selected(std::nullopt); });
    connect(manageButton_, &QAbstractButton::clicked, this, &ProfileChipBar::manageRequested);
    connect(&store_, &ProfileStore::profilesChanged, this, &ProfileChipBar::syncProfiles);
    connect(&store_, &ProfileStore::activeProfileIDChanged, this, &ProfileChipBar::syncActive);
    syncProfiles();
}

void ProfileChipBar::syncProfiles() {
    const auto& profiles = store_.profiles();
    // Lists of different length compare unequal, so indexing chips_ by profile below stays in
    // range. The same ids in another order also count as a change.
    const bool sameIDs = std::ranges::equal(profiles, chips_, [](const EditProfile& profile, const ProfileChip* chip) {
        return profile.id == chip->profileID();
    });
    if (sameIDs) {
        for (std::size_t i = 0; i < profiles.size(); ++i) chips_[i]->setProfile(profiles[i]);
    } else {
        for (ProfileChip* chip : chips_) {
            chipLayout_->removeWidget(chip);
            chip->hide();
            chip->deleteLater();  // may be the sender of the click being handled
        }
        chips_.clear();
        // With the old chips out of the layout it holds the none chip and the stretch, so the
        // first new chip goes in at index 2 - 1 = 1 and the next at 2.
        QWidget* content = scrollArea_->widget();
        for (const EditProfile& profile : profiles) {
            auto* chip = new ProfileChip(profile, content);
            // A copy for the click handler, which outlives this loop and the store's list as it is
            // now.
            const QUuid id = profile.id;
            connect(chip, &QAbstractButton::clicked, this, [this, id] { Q_EMIT selected(id); });
            // Before the trailing stretch.
            chipLayout_->insertWidget(chipLayout_->count() - 1, chip, 0, Qt::AlignVCenter);
            chips_.push_back(chip);
        }
    }
    // New chips start inactive, so the mark has to be set again after a rebuild.
    syncActive();
}

void ProfileChipBar::syncActive() {
    const std::optional<QUuid>& active = store_.activeProfileID();
    noneChip_->setActive(!active);
    for (ProfileChip* chip : chips_) chip->setActive(active && *active == chip->profileID());
}

}  // namespace quill
