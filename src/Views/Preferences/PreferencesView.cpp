/*
 * Builds the settings sections once and ties the appearance buttons and the cache size box to the
 * shared UserDefaults in both directions. User input writes a value straight to the store; the
 * store's changed signal calls refresh(), which sets the controls from what is stored. The
 * handlers that write listen to signals sent for user actions only, so refresh() cannot trigger
 * another write. Button colours are independent of the settings and follow the palette through
 * applySegmentStyle().
 */
#include "Views/Preferences/PreferencesView.h"

#include "Inpainting/AIBakeDiskCache.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"
#include "Views/Preferences/OptionalMLModelsView.h"
#include "Views/Shell/AppearancePreference.h"

#include "Views/Shell/AppTheme.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace quill {
namespace {

const QString kAppearance = QString::fromLatin1(kAppearanceKey);
const QString kCacheSize = QString::fromLatin1(AIBakeDiskCache::kMaxMBKey);

}  // namespace

PreferencesView::PreferencesView(OptionalMLModelsController::Hooks hooks,
                                 OptionalMLModelsController::Installer installer, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("preferencesView"));
    setWindowTitle(L10n::text("preferences.title"));
    setMinimumSize(500, 360);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, which is why the horizontal scroll bar can be
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    // Has no parent until setWidget() below hands it to the scroll area, which then owns it and
    // the sections inside.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 8);
    column->setSpacing(12);

    auto* appearanceSection = new QGroupBox(L10n::text("preferences.appearance"), content);
    auto* segments = new QHBoxLayout(appearanceSection);
    // Without gaps the buttons read as one segmented control.
    segments->setSpacing(0);
    appearance_ = new QButtonGroup(this);
    appearance_->setExclusive(true);
    for (AppearancePreference preference : kAllAppearancePreferences) {
        auto* segment = new QPushButton(title(preference), appearanceSection);
        segment->setObjectName(QStringLiteral("appearance:") + rawValue(preference));
        segment->setCheckable(true);
        segment->setAccessibleDescription(L10n::text("preferences.appearance"));
        // The enum value doubles as the button id: the click handler casts it back and refresh()
        // finds the button by it. The values must therefore differ, and none may be −1, which
        // tells QButtonGroup to pick an id itself.
        appearance_->addButton(segment, static_cast<int>(preference));
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    // idClicked reports clicks, not setChecked(), so the update in refresh() does not write the
    // setting back.
    connect(appearance_, &QButtonGroup::idClicked, this, [](int id) {
        UserDefaults::standard().set(kAppearance, rawValue(static_cast<AppearancePreference>(id)));
    });
    column->addWidget(appearanceSection);

    auto* cacheSection = new QGroupBox(L10n::text("preferences.aiBakeCache"), content);
    auto* cacheColumn = new QVBoxLayout(cacheSection);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    cacheSize_ = new QComboBox(cacheSection);
    cacheSize_->setObjectName(QStringLiteral("aiBakeCacheSize"));
    // The size travels as item data beside the translated text; the handler stores that number and
    // refresh() searches for it, so neither depends on the wording.
    for (qint64 megabytes : AIBakeDiskCache::kSizeChoicesMB)
        cacheSize_->addItem(L10n::preferencesAiBakeCacheSizeMB(megabytes), megabytes);
    // activated is sent when the user picks an item, not when the index is set in code.
    connect(cacheSize_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        UserDefaults::standard().set(kCacheSize, cacheSize_->itemData(index).toLongLong());
    });
    form->addRow(L10n::text("preferences.aiBakeCacheSize"), cacheSize_);
    cacheColumn->addLayout(form);
    auto* clear = new QPushButton(L10n::text("preferences.aiBakeCacheClear"), cacheSection);
    clear->setObjectName(QStringLiteral("aiBakeCacheClear"));
    connect(clear, &QPushButton::clicked, this, [] { AIBakeDiskCache::clearAll(); });
    auto* clearRow = new QHBoxLayout;
    clearRow->addWidget(clear);
    clearRow->addStretch(1);
    cacheColumn->addLayout(clearRow);
    column->addWidget(cacheSection);

    // The hooks and the installer are moved on to the models view and must not be used in this
    // constructor afterwards.
    auto* models = new OptionalMLModelsView(std::move(hooks), std::move(installer), content);
    models->setObjectName(QStringLiteral("optionalModels"));
    // Relies on the view having installed its layout in its constructor. Without margins of its
    // own, its group box lines up with the two sections above.
    models->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(models);
    column->addStretch(1);
    // Called once the content has its layout, as QScrollArea requires for the widget to be sized
    // and shown properly.
    scroll->setWidget(content);

    // Passing this as the context ends the connection with the view, while the shared store lives
    // on. Other keys are ignored.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == kAppearance || key == kCacheSize) refresh();
    });
    refresh();
    applySegmentStyle();
}

// Writes the resolved colours into a style sheet as fixed numbers, so it must run again after a
// palette change.
void PreferencesView::applySegmentStyle() {
    const auto rgba = [](const QColor& c, double alpha) {
        // The alpha is written as a whole number from 0 to 255: the accent fill of 0.18 gives 45.9
        // and is rounded to 46.
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(alpha * 255));
    };
    const QPalette& colours = palette();
    const QColor accent = AppTheme::accent().resolve(colours);
    const QColor hairline = AppTheme::hairline().resolve(colours);
    const QString style =
        QStringLiteral("QPushButton { padding: 4px 16px; border: 1px solid %1; background: %2; color: %3; }"
                       "QPushButton:checked { background: %4; border-color: %5; }")
            .arg(rgba(hairline, std::max(double(hairline.alphaF()), 0.25)), rgba(AppTheme::surface().resolve(colours), 1.0),
                 rgba(AppTheme::textPrimary().resolve(colours), 1.0), rgba(accent, 0.18), rgba(accent, 1.0));
    for (QAbstractButton* segment : appearance_->buttons()) segment->setStyleSheet(style);
}

void PreferencesView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applySegmentStyle();
}

void PreferencesView::refresh() {
    const AppearancePreference preference = storedAppearance();
    // The group is exclusive, so checking this button unchecks the previous one. If no button has
    // the id, the selection stays as it is.
    if (auto* segment = appearance_->button(static_cast<int>(preference))) segment->setChecked(true);

    // Silences the box while the index is set in code, so that nothing takes the update for a
    // choice by the user.
    const QSignalBlocker blocker(cacheSize_);
    const auto stored = UserDefaults::standard().integer(kCacheSize);
    // With nothing stored, the default size is looked up in the same way as a stored one.
    cacheSize_->setCurrentIndex(cacheSize_->findData(stored.value_or(AIBakeDiskCache::kDefaultSizeMB)));
}

}  // namespace quill
