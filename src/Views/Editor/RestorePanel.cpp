/*
 * Builds the restore controls once and then keeps them in step with the editor. Data runs in a
 * loop: a control's handler writes to the editor, the editor's change signals call refresh, and
 * refresh sets the controls from the editor's values. Handlers therefore don't touch the look of
 * their own control. Each handler locks the weak editor pointer first and does nothing once the
 * editor is gone. Restore either starts a run or, when the chosen denoise model is missing, raises
 * an alert that can lead to the preferences.
 */
#include "Views/Editor/RestorePanel.h"

#include "Editor/EditorOperations.h"
#include "Editor/EditorViewModel.h"
#include "Editor/ModelMissingMessage.h"
#include "Editor/RestorationModelCatalog.h"
#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/SuperResolution.h"
#include "Views/Editor/DenoiseSection.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/ModelMissingNote.h"
#include "Views/Editor/PanelButton.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"
#include "Views/Shell/SegmentChipButton.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/TextStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

// Entry i belongs to chips_[i]. The loops over both run to a literal 3, so a new factor needs the
// array in the header and those loops changed as well.
constexpr int upscaleFactors[] = {1, 2, 4};
constexpr int rowPaddingX = 8;
constexpr int rowPaddingY = 4;
constexpr int rowIconSize = 16;
constexpr int rowGap = 8;
constexpr int rowLineGap = 2;
constexpr qreal dimmedOpacity = 0.45;

// A window-modal message box, opened without a nested event loop; deleted once answered.
void messageBoxAlert(QWidget* parent, const RestorePanel::Alert& alert, std::function<void(int)> chosen) {
    auto* box = new QMessageBox(QMessageBox::Information, alert.message, alert.message, QMessageBox::NoButton, parent);
    box->setInformativeText(alert.informativeText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Kept in the order of alert.buttons, because the index reported to the caller is a position
    // in this list. The message box may place the buttons differently on screen, depending on
    // their roles.
    std::vector<QPushButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons.push_back(box->addButton(title, buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.empty()) {
        box->setDefaultButton(buttons.front());
        // Escape counts as pressing the last button, so with OK and Cancel it reports 1. With a
        // single button, that button is both the default and the escape one.
        box->setEscapeButton(buttons.back());
    }
    // The list of buttons is captured by value since this function has returned long before the
    // answer comes. The box is still alive when finished is emitted, so its clicked button can be
    // read here; if none matches, the answer is -1.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, chosen = std::move(chosen)] {
        const auto it = std::ranges::find(buttons, box->clickedButton());
        chosen(it == buttons.end() ? -1 : int(it - buttons.begin()));
    });
    box->open();
}

// OK of the model-required alert: the window's action, else the application's, else the notification.
void openPreferencesBy(const std::function<void()>& window, const std::function<void()>& application) {
    if (window)
        window();
    else if (application)
        application();
    else
        NotificationCenter::shared().post(QString::fromLatin1(Notifications::kOpenPreferences));
}

}  // namespace

// MARK: Face row

FaceModelRow::FaceModelRow(std::optional<FaceRestoreModelID> model, QString title, QString subtitle, QWidget* parent)
    : QAbstractButton(parent), model_(model), subtitle_(std::move(subtitle)) {
    // The button's own text serves as the title: paintEvent reads it back through text(). The
    // subtitle has no such place in the base class and is kept in subtitle_.
    setText(title);
    setCheckable(true);
    setAccessibleName(title);
    setAccessibleDescription(subtitle_);
    setCursor(Qt::PointingHandCursor);
    // The height is fixed for a given width but depends on it, because the subtitle wraps. Without
    // the height-for-width flag in the policy, a layout would keep to the size hint's height and
    // could cut off the text in a narrow panel.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The text starts right of the icon at 8 + 16 + 8 = 32, so a row 240 wide leaves 240 − 32 − 8 =
// 200 for it. The lower bound of 1 keeps the rectangle valid when the row is narrower than its
// padding.
QRect FaceModelRow::titleRect(int width) const {
    const int x = rowPaddingX + rowIconSize + rowGap;
    const QFontMetrics metrics(weighted(AppTheme::subheadlineFont(), QFont::Medium));
    return {x, rowPaddingY, std::max(1, width - x - rowPaddingX), metrics.height()};
}

QRect FaceModelRow::subtitleRect(int width) const {
    const QRect title = titleRect(width);
    const QFontMetrics metrics(AppTheme::captionFont());
    // The height of 100000 is just room to wrap in; the height actually used is taken from the
    // result.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, title.width(), 100000), Qt::TextWordWrap, subtitle_);
    // QRect::bottom() is the last row inside the rectangle (y + height − 1), hence the + 1 to get
    // to the first row below the title.
    return {title.x(), title.bottom() + 1 + rowLineGap, title.width(), bounds.height()};
}

// Takes the taller of the icon and the text block, then adds the padding. If the subtitle's
// bottom() is 49, the content is 49 + 1 − 4 = 46 and the row is 54 high.
int FaceModelRow::heightForWidth(int width) const {
    const int content = std::max(rowIconSize, subtitleRect(width).bottom() + 1 - rowPaddingY);
    return content + 2 * rowPaddingY;
}

QSize FaceModelRow::sizeHint() const {
    constexpr int width = 240;
    return {width, heightForWidth(width)};
}

// The narrowest row keeps 40 for text: 16 + 16 + 8 + 40 = 80. The height is that of the current
// width, not of this minimum width.
QSize FaceModelRow::minimumSizeHint() const {
    return {rowPaddingX * 2 + rowIconSize + rowGap + 40, heightForWidth(width())};
}

// Uses the same rectangles and fonts as heightForWidth. A font changed here must also change in
// titleRect or subtitleRect, or the measured height no longer fits what is drawn.
void FaceModelRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    if (isChecked()) fillRoundedRect(painter, QRectF(rect()), 8, AppTheme::well().resolve(p));
    const QColor accent = AppTheme::accent().resolve(p);
    const QPixmap icon =
        SymbolIcon::pixmap(isChecked() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), accent,
                           rowIconSize, devicePixelRatioF());
    painter.drawPixmap(QPoint(rowPaddingX, rowPaddingY), icon);

    painter.setFont(weighted(AppTheme::subheadlineFont(), QFont::Medium));
    painter.setPen(AppTheme::ink().resolve(p));
    const QRect title = titleRect(width());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, title.width()));
    painter.setFont(AppTheme::captionFont());
    painter.setPen(AppTheme::inkMuted().resolve(p));
    painter.drawText(subtitleRect(width()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitle_);
}

// MARK: Panel

double RestorePanel::blendForSliderValue(double value) {
    // NaN needs its own test: it fails both comparisons below and would come out as NaN. For
    // ordinary input, 49.5 rounds to 50 and gives 0.5, while 0.4 rounds to 0.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= 0) return 0;
    if (rounded >= 100) return 1;
    return rounded / 100;
}

RestorePanel::RestorePanel(std::shared_ptr<EditorViewModel> model, DenoiseSection* denoise,
                           std::function<std::function<void()>()> onNeedPreferences, Environment environment,
                           QWidget* parent)
    : QWidget(parent),
      model_(model),
      onNeedPreferences_(std::move(onNeedPreferences)),
      environment_(std::move(environment)),
      denoise_(denoise) {
    // With these two defaults filled in, refresh and restore can call them without a check.
    // applicationPreferencesHandler may stay empty and is tested where it is used.
    if (!environment_.isNeuralUpscaleAvailable)
        environment_.isNeuralUpscaleAvailable = &SuperResolutionService::isNeuralModelAvailable;
    if (!environment_.runAlert) environment_.runAlert = &messageBoxAlert;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QFont heading = weighted(AppTheme::subheadlineFont(), QFont::DemiBold);

    modelTitle_ = new QLabel(L10n::text("restore.model"), this);
    modelTitle_->setFont(heading);
    column->addWidget(modelTitle_);
    faceList_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(faceList_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    // The effect sits on the list, so one opacity dims all rows together, including rows added
    // later. The list takes ownership of the effect.
    faceListOpacity_ = new QGraphicsOpacityEffect(faceList_);
    faceListOpacity_->setOpacity(1);
    faceList_->setGraphicsEffect(faceListOpacity_);
    column->addWidget(faceList_);
    faceModelNote_ = modelMissingNote("restore.faceModelMissing", this);
    column->addWidget(faceModelNote_);

    upscaleTitle_ = new QLabel(L10n::text("restore.upscale"), this);
    upscaleTitle_->setFont(heading);
    column->addWidget(upscaleTitle_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        const int factor = upscaleFactors[i];
        const QString label = factor == 1 ? L10n::text("restore.upscaleOff") : QString::number(factor) + QChar(0x00D7);
        chips_[i] = new SegmentChipButton(label, true, this);
        chips_[i]->setBoldWhenSelected(true);
        chips->addWidget(chips_[i], 1, Qt::AlignVCenter);
        // The factor is captured by value, so each chip writes its own. The selected look follows
        // in refresh.
        connect(chips_[i], &QAbstractButton::clicked, this, [this, factor] {
            if (const auto m = model_.lock()) m->setRestoreScaleChoice(factor);
        });
    }
    column->addLayout(chips);
    upscaleNote_ = modelMissingNote("restore.upscaleLanczosNote", this);
    column->addWidget(upscaleNote_);

    neural_ = new QWidget(this);
    auto* neuralColumn = new QVBoxLayout(neural_);
    neuralColumn->setContentsMargins(0, 0, 0, 0);
    neuralColumn->setSpacing(12);
    toggle_ = new QCheckBox(L10n::text("restore.realESRGAN"), neural_);
    toggle_->setFont(weighted(AppTheme::subheadlineFont(), QFont::Medium));
    neuralColumn->addWidget(toggle_);
    // toggled also fires when code changes the check mark, which is why refresh blocks the
    // toggle's signals while setting it.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (const auto m = model_.lock()) m->setUseRealESRGAN(on);
    });
    blendGroup_ = new QWidget(neural_);
    auto* blendColumn = new QVBoxLayout(blendGroup_);
    blendColumn->setContentsMargins(0, 0, 0, 0);
    blendColumn->setSpacing(6);
    blend_ = new LabeledSlider(L10n::text("restore.esrganBlend"), 0, 100, 1.0, std::nullopt, blendGroup_);
    blendColumn->addWidget(blend_);
    connect(blend_, &LabeledSlider::valueEdited, this, [this](double value) {
        if (const auto m = model_.lock()) m->setEsrganBlend(blendForSliderValue(value));
    });
    hint_ = new QLabel(L10n::text("restore.esrganBlendHint"), blendGroup_);
    hint_->setFont(AppTheme::captionFont());
    hint_->setWordWrap(true);
    blendColumn->addWidget(hint_);
    neuralColumn->addWidget(blendGroup_);
    column->addWidget(neural_);

    // The section is optional. Adding it to the layout makes it a child of this panel, which then
    // deletes it.
    if (denoise_) column->addWidget(denoise_);

    restore_ = new PanelButton(QString(), PanelButton::Style::prominent, 12, this);
    column->addWidget(restore_);
    connect(restore_, &QAbstractButton::clicked, this, &RestorePanel::restore);
    reset_ = new PanelButton(L10n::text("restore.reset"), PanelButton::Style::secondary, 10, this);
    column->addWidget(reset_);
    column->addStretch(1);  // any height beyond the items' own goes below them
    connect(reset_, &QAbstractButton::clicked, this, [this] {
        const auto m = model_.lock();
        // The run state is checked again at the click, in addition to the button being disabled by
        // refresh.
        if (m && !m->isProcessing()) m->resetRestore();
    });

    // Must come after the labels and the toggle have been created, since it uses them without a
    // null check.
    applyColors();
    if (model) {
        auto* m = model.get();
        // refresh reads the editor and hears of changes through this list alone. A value newly
        // used there needs its signal added here, or the panel goes on showing the old one. Some
        // signals stand for inputs of derived answers such as canApplyRestore and the button
        // title.
        for (const auto signal : {&EditorViewModel::faceModeChanged,
                                  &EditorViewModel::restoreScaleChoiceChanged,
                                  &EditorViewModel::useRealESRGANChanged,
                                  &EditorViewModel::esrganBlendChanged,
                                  &EditorViewModel::faceModelCatalogGenerationChanged,
                                  &EditorViewModel::faceCountChanged,
                                  &EditorViewModel::detectedFacesChanged,
                                  &EditorViewModel::isProcessingChanged,
                                  &EditorViewModel::adjustmentsChanged,
                                  &EditorViewModel::committedDenoiseChanged,
                                  &EditorViewModel::neuralDenoiseSelectedChanged,
                                  &EditorViewModel::neuralDenoiseStrengthChanged,
                                  &EditorViewModel::deblurModeChanged,
                                  &EditorViewModel::undoStackChanged,
                                  &EditorViewModel::lastAppliedRestoreFingerprintChanged,
                                  &EditorViewModel::faceRestoreAppliedChanged,
                                  &EditorViewModel::denoiseBakeAppliedChanged,
                                  &EditorViewModel::superResScaleChanged,
                                  &EditorViewModel::deblurBakeAppliedChanged,
                                  &EditorViewModel::appliedRestoreConfigurationChanged,
                                  &EditorViewModel::restoreBakeOnCanvasChanged,
                                  &EditorViewModel::restoreTaskChanged})
            connect(m, signal, this, &RestorePanel::refresh);
    }
    // The first call creates the face rows and gives the Restore button its text, which was left
    // empty above. Without an editor it returns at once and the panel has no rows.
    refresh();
}

qreal RestorePanel::faceListOpacity() const {
    return faceListOpacity_->opacity();
}

// Gives null for a factor that has no chip, such as 3.
SegmentChipButton* RestorePanel::upscaleChip(int factor) const {
    for (int i = 0; i < 3; ++i)
        if (upscaleFactors[i] == factor) return chips_[i];
    return nullptr;
}

void RestorePanel::rebuildRowsIfNeeded() {
    const auto model = model_.lock();
    std::vector<FaceRestoreModelID> installed;
    if (model)
        for (const auto id : {FaceRestoreModelID::gfpgan12, FaceRestoreModelID::gfpgan13, FaceRestoreModelID::gfpgan14})
            if (model->models().isFaceModelAvailable(id)) installed.push_back(id);
    // The test for existing rows matters on the first call: with no model installed, both lists
    // are empty and equal, and the protect row would never be made.
    if (!rows_.empty() && installed == shownModels_) return;
    for (auto* row : rows_) {
        rowsLayout_->removeWidget(row);
        // Deletion is deferred because a rebuild may be reached from a row's own click, through
        // the editor's signals; deleting the row at once would destroy it while its handler is
        // running.
        row->deleteLater();
    }
    rows_.clear();
    shownModels_ = installed;
    const auto add = [this](std::optional<FaceRestoreModelID> id, QString title, QString subtitle) {
        auto* row = new FaceModelRow(id, std::move(title), std::move(subtitle), faceList_);
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            const auto m = model_.lock();
            // Repeats the conditions under which refresh disables the rows, this time against the
            // editor's state at the moment of the click.
            if (!m || m->isProcessing() || m->faceCount() < 1) return;
            if (id)
                m->selectFaceModel(*id);
            else
                m->setFaceMode(RestoreFaceMode::protect());
        });
    };
    // Added whatever is installed, so after a rebuild the list has at least this row. That is also
    // why a missing face model is judged by shownModels_ and not by rows_.
    add(std::nullopt, L10n::text("restore.modelProtect"), L10n::text("restore.modelProtectSubtitle"));
    for (const auto id : installed) add(id, title(id), subtitle(id));
}

void RestorePanel::refresh() {
    const auto model = model_.lock();
    if (!model) return;
    // Comes first, since the steps below set the state of the rows and read shownModels_, both of
    // which a rebuild replaces.
    rebuildRowsIfNeeded();
    const bool processing = model->isProcessing();
    const bool hasFaces = model->faceCount() >= 1;
    const RestoreFaceMode& mode = model->faceMode();
    for (auto* row : rows_) {
        // If the mode names a face model that isn't installed, no row is checked: the protect row
        // is ruled out by the kind and the others by the model.
        const bool selected = row->faceModel() ? mode == RestoreFaceMode::gfpgan(*row->faceModel())
                                               : mode.kind() != RestoreFaceMode::Kind::gfpgan;
        row->setChecked(selected);
        row->setEnabled(hasFaces && !processing);
    }
    faceListOpacity_->setOpacity(hasFaces ? 1.0 : dimmedOpacity);

    const int scale = model->restoreScaleChoice();
    for (int i = 0; i < 3; ++i) chips_[i]->setSelected(upscaleFactors[i] == scale);

    const bool neuralModel = environment_.isNeuralUpscaleAvailable();
    // At factor 1 both the neural section and the note are hidden. At 2 or 4 exactly one of them
    // shows, depending on the single answer taken above.
    neural_->setVisible(scale > 1 && neuralModel);
    upscaleNote_->setVisible(scale > 1 && !neuralModel);
    faceModelNote_->setVisible(shownModels_.empty());
    {
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(model->useRealESRGAN());
    }
    // The group lies inside the neural section, so it appears only when that section is visible
    // too.
    blendGroup_->setVisible(model->useRealESRGAN());
    {
        // Blocked so that showing a value can't write it back rounded: a blend of 0.333 is shown
        // as 33.3 and would be stored as 0.33.
        const QSignalBlocker blocker(blend_);
        blend_->setValue(model->esrganBlend() * 100);
    }

    restore_->setText(model->restoreButtonTitle());
    restore_->setEnabled(!processing && model->canApplyRestore());
    reset_->setVisible(model->hasRestoreResult());
    reset_->setEnabled(!processing);
}

void RestorePanel::restore() {
    const auto model = model_.lock();
    // The method is public and can be called without the button, so it makes its own check for a
    // run in progress.
    if (!model || model->isProcessing()) return;
    if (model->isNeuralDenoiseModelMissing()) {
        const StatusMessage missing = modelMissingMessage("restore.denoiseUnavailable");
        // The status is set before the alert opens and uses the same message, so the explanation
        // is in place however the alert is answered.
        model->setStatusMessage(missing);
        const Alert alert{.message = L10n::text("restore.denoiseModelRequiredTitle"),
                          .informativeText = missing.text(),
                          .buttons = {L10n::text("common.ok"), L10n::text("common.cancel")}};
        // The ways to the preferences are looked up when OK is chosen, even if the panel is gone by then.
        environment_.runAlert(
            this, alert,
            [window = onNeedPreferences_, application = environment_.applicationPreferencesHandler](int choice) {
                // OK is index 0; Cancel (1) and a box closed without a button (-1) both end here.
                if (choice != 0) return;
                // There are two stages: each outer function looks up the action that is current
                // now, and the inner one performs it. Either may be empty, and both cases pass an
                // empty action on to the next choice.
                openPreferencesBy(window ? window() : std::function<void()>(),
                                  application ? application() : std::function<void()>());
            });
        return;
    }
    model->startRestore(model->restoreRequestWithSelectedDenoise(true));
}

// Colours are resolved against the panel's palette and stored in the children's. The panel's own
// palette isn't touched, so this doesn't set off another palette change for it.
void RestorePanel::applyColors() {
    const QPalette& p = palette();
    setWindowAndTextColor(modelTitle_, AppTheme::ink().resolve(p));
    setWindowAndTextColor(upscaleTitle_, AppTheme::ink().resolve(p));
    setWindowAndTextColor(toggle_, AppTheme::ink().resolve(p));
    setWindowAndTextColor(hint_, AppTheme::inkMuted().resolve(p));
    setWindowAndTextColor(faceModelNote_, AppTheme::inkMuted().resolve(p));
    setWindowAndTextColor(upscaleNote_, AppTheme::inkMuted().resolve(p));
    // Read after the ink colour has been set, so the copy keeps that colour and adds the accent.
    QPalette tint = toggle_->palette();
    tint.setColor(QPalette::Highlight, AppTheme::accent().resolve(p));
    toggle_->setPalette(tint);
}

void RestorePanel::changeEvent(QEvent* event) {
    // The children hold explicitly set colours that don't follow the panel's new palette by
    // themselves, so they are resolved again.
    if (event->type() == QEvent::PaletteChange) applyColors();
    QWidget::changeEvent(event);
}

}  // namespace quill
