/*
 * Shows one draft of an export size and lets each control change it. A control derives a new draft
 * from the workspace's current one, edit() stores it, and refresh() writes the stored draft back
 * into the controls; the workspace's draft and selection signals run the same refresh(). Two
 * members steer this loop: typing_ keeps refresh() off the field under the keyboard, and closing_
 * stops commits once the sheet was answered. The workspace is held weakly, so the slots lock it
 * first and skip their draft work when it is gone.
 */
#include "Views/MainWindow/ExportScaleSheet.h"

#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quill {
namespace {

// The colour is resolved from the palette the parent has at this moment.
QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    setTextColor(label, AppTheme::secondaryText().resolve(parent->palette()));
    return label;
}

// Used for writing and for reading the fields, so the text comparisons in commitSide() and
// refresh() hold: 1200 is written "1200", without a separator.
QLocale fieldLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

}  // namespace

// The box is square, so one arg() fills both places: a box of 2048 gives "2048 × 2048".
QString ExportScaleSheet::presetLabel(const ExportFitPreset& preset) {
    if (preset.kind == ExportFitPreset::Kind::custom) return L10n::text("exportScale.custom");
    return QStringLiteral("%1 \u00D7 %1").arg(preset.box);
}

ExportScaleSheet::ExportScaleSheet(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : QDialog(parent), workspace_(workspace), presets_(new QComboBox(this)), width_(new QLineEdit(this)),
      height_(new QLineEdit(this)), keep_(new QCheckBox(L10n::text("exportScale.keepProportions"), this)),
      resultCaption_(secondary(L10n::text("exportScale.resultingSize"), this)), result_(new QLabel(this)),
      cancel_(new QPushButton(L10n::text("common.cancel"), this)), ok_(new QPushButton(L10n::text("common.ok"), this)) {
    setObjectName(QStringLiteral("ExportScaleSheet"));
    setWindowTitle(L10n::text("exportScale.title"));
    setFixedWidth(380);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto* heading = new QLabel(L10n::text("exportScale.title"), this);
    heading->setFont(weighted(AppTheme::bodyFont(), QFont::DemiBold));
    stack->addWidget(heading);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // Added in the order of exportFitPresets(), so a row's index is also the preset's index; the
    // activated handler and refresh() rely on this.
    for (const ExportFitPreset& preset : exportFitPresets()) presets_->addItem(presetLabel(preset));
    grid->addWidget(new QLabel(L10n::text("exportScale.fitInto"), this), 0, 0);
    grid->addWidget(presets_, 0, 1, Qt::AlignLeft);
    const struct {
        const char* key;
        QLineEdit* field;
    } sides[] = {{"exportScale.width", width_}, {"exportScale.height", height_}};
    for (int i = 0; i < 2; ++i) {
        grid->addWidget(new QLabel(L10n::text(sides[i].key), this), i + 1, 0);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        sides[i].field->setFixedWidth(96);
        sides[i].field->setPlaceholderText(L10n::text(sides[i].key));
        row->addWidget(sides[i].field);
        row->addWidget(secondary(QStringLiteral("px"), this));
        row->addStretch(1);
        grid->addLayout(row, i + 1, 1);
    }
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);
    stack->addWidget(keep_);

    auto* resultRow = new QHBoxLayout;
    resultRow->setSpacing(8);
    resultRow->addWidget(resultCaption_);
    resultRow->addWidget(result_, 1);
    stack->addLayout(resultRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // A push button in a dialog is auto-default at first and would take Return when it gets the
    // focus; with this off for both, Return stays with OK.
    cancel_->setAutoDefault(false);
    ok_->setAutoDefault(false);
    ok_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    stack->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &ExportScaleSheet::reject);
    connect(ok_, &QPushButton::clicked, this, &ExportScaleSheet::accept);
    // activated comes from the user's choice alone, so setCurrentIndex() in refresh() does not
    // come back here.
    connect(presets_, &QComboBox::activated, this, [this](int index) {
        const auto w = workspace_.lock();
        if (w && index >= 0 && index < int(exportFitPresets().size()))
            edit(w->exportScaleDraft().choosingPreset(exportFitPresets()[std::size_t(index)]));
    });
    // textEdited is not sent for setText(), so refresh() can fill the fields without being taken
    // for typing.
    connect(width_, &QLineEdit::textEdited, this, [this] { typed(width_); });
    connect(height_, &QLineEdit::textEdited, this, [this] { typed(height_); });
    connect(width_, &QLineEdit::editingFinished, this, &ExportScaleSheet::commitWidth);
    connect(height_, &QLineEdit::editingFinished, this, &ExportScaleSheet::commitHeight);
    // Unlike the signals above, toggled is also sent for setChecked(), which is why refresh()
    // blocks the check box.
    connect(keep_, &QCheckBox::toggled, this, [this](bool on) {
        if (const auto w = workspace_.lock()) edit(w->exportScaleDraft().settingKeepProportions(on));
    });
    connect(workspace.get(), &MacWorkspaceModel::exportScaleDraftChanged, this, &ExportScaleSheet::refresh);
    connect(workspace.get(), &MacWorkspaceModel::selectedImageURLsChanged, this, &ExportScaleSheet::refresh);
    refresh();
}

// The child fields are deleted by the base class, after this class's part is gone; a signal they
// send then must no longer reach its slots.
ExportScaleSheet::~ExportScaleSheet() {
    closing_ = true;  // the fields lose the focus while the dialog goes
    disconnect(width_, nullptr, this, nullptr);
    disconnect(height_, nullptr, this, nullptr);
}

// `next` is a value of its own, worked out before the stored draft is replaced.
void ExportScaleSheet::edit(ExportScaleDraft next) {
    if (const auto w = workspace_.lock()) w->setExportScaleDraft(next);
    refresh();  // also when nothing changed: a field shows the draft again
}

void ExportScaleSheet::commitWidth() { commitSide(width_, &ExportScaleDraft::width, &ExportScaleDraft::typingWidth); }

void ExportScaleSheet::commitHeight() {
    commitSide(height_, &ExportScaleDraft::height, &ExportScaleDraft::typingHeight);
}

// An out-of-range number shows how the two steps share the work: "20000" is stored as 16000 at
// once while the field keeps "20000"; when editing finishes, commitSide() finds the texts
// different and refresh() writes "16000".
void ExportScaleSheet::typed(QLineEdit* field) {
    const auto w = workspace_.lock();
    if (!w || closing_) return;
    const auto value = ExportScaleDraft::parseTypedSide(field->text(), fieldLocale());
    if (!value) return;  // half typed (empty, a sign): the draft waits
    const ExportScaleDraft& draft = w->exportScaleDraft();
    // Set before edit(), because refresh() runs inside it and would otherwise rewrite the text
    // under the cursor; cleared after, so later refreshes reach the field again.
    typing_ = field;
    edit(field == width_ ? draft.typingWidth(*value) : draft.typingHeight(*value));
    typing_ = nullptr;
}

void ExportScaleSheet::commitSide(QLineEdit* field, int ExportScaleDraft::*side,
                                  ExportScaleDraft (ExportScaleDraft::*typing)(qint64) const) {
    const auto w = workspace_.lock();
    if (!w || closing_) return;
    const ExportScaleDraft& draft = w->exportScaleDraft();
    // editingFinished also comes when the focus merely passes through; without this test that
    // would count as a typed side.
    if (field->text() == fieldLocale().toString(draft.*side)) return;  // nothing typed
    if (const auto typed = ExportScaleDraft::parseTypedSide(field->text(), fieldLocale()))
        edit((draft.*typing)(*typed));
    else
        refresh();
}

// Writes the draft into the controls without causing another edit. A preset that matches no row
// leaves the picker as it is.
void ExportScaleSheet::refresh() {
    const auto w = workspace_.lock();
    if (!w) return;
    const ExportScaleDraft& draft = w->exportScaleDraft();
    const QSignalBlocker blockPresets(presets_);
    const QSignalBlocker blockKeep(keep_);
    const auto& presets = exportFitPresets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i] == draft.preset) presets_->setCurrentIndex(int(i));
    const QLocale locale = fieldLocale();
    // Equal text is left alone, since setText() would move the cursor and drop the selection.
    if (typing_ != width_ && width_->text() != locale.toString(draft.width)) width_->setText(locale.toString(draft.width));
    if (typing_ != height_ && height_->text() != locale.toString(draft.height))
        height_->setText(locale.toString(draft.height));
    keep_->setChecked(draft.keepProportions);
    const qsizetype selected = qsizetype(w->orderedSelectedImageURLs().size());
    // One pixel size cannot describe several photos, so from two on the caption goes and the line
    // gives their number.
    resultCaption_->setVisible(selected < 2);
    if (selected < 2)
        result_->setText(L10n::exportScaleResult(draft.width, draft.height, draft.scalePercent()));
    else
        result_->setText(L10n::exportScaleAppliedToCount(selected));
}

// The order matters: the fields are committed first, because commitSide() does nothing once
// closing_ is set, and closing_ is set before the workspace is told, so a focus loss it causes
// commits nothing. If the sheet is already hidden by then, the base call is skipped.
void ExportScaleSheet::accept() {
    if (closing_) return;
    commitWidth();
    commitHeight();
    closing_ = true;
    if (const auto w = workspace_.lock()) w->confirmExportScaleSheet();
    if (isVisible()) QDialog::accept();
}

// Escape arrives here too, through QDialog. A call after either answer returns at once, so the
// workspace hears one answer.
void ExportScaleSheet::reject() {
    if (closing_) return;
    closing_ = true;
    if (const auto w = workspace_.lock()) w->cancelExportScaleSheet();
    if (isVisible()) QDialog::reject();
}

// With the whole text selected, the first digit typed replaces the old width.
void ExportScaleSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    width_->setFocus(Qt::OtherFocusReason);
    width_->selectAll();
}

}  // namespace quill
