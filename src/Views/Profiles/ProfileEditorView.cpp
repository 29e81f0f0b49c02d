/*
 * Edits one profile on a private copy, profile_, and hands the result out through a signal. The
 * name and colour fields write into the copy directly, the files section holds a reference to it,
 * and a step row reaches its step through a binding made from the step's id. Edits to the name or
 * the files section lead to refreshValidity(), which sets the Save button; changes to the list of
 * steps lead to rebuildStepSections(). Cancel, reject() and a close event all end in cancelled(),
 * and the dialog stays open until its owner closes it.
 */
#include "Views/Profiles/ProfileEditorView.h"

#include "Platform/L10n.h"
#include "Platform/RawValue.h"
#include "Views/Profiles/AddProfileStepView.h"
#include "Views/Profiles/ProfileFilesSection.h"
#include "Views/Profiles/ProfileLabelSwatch.h"
#include "Views/Profiles/ProfileStepEditorRow.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/HairlineDivider.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/TextStyle.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace quill {

ProfileEditorView::ProfileEditorView(EditProfile profile, bool isNew, QWidget* parent)
    : QDialog(parent), profile_(std::move(profile)) {
    setWindowModality(Qt::WindowModal);
    setMinimumSize(440, 420);
    setMaximumSize(560, 760);
    resize(500, 580);
    const QString title = L10n::text(isNew ? "profile.newTitle" : "profile.editTitle");
    setWindowTitle(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    cancel_ = new QPushButton(L10n::text("common.cancel"), this);
    // With auto-default on, a focused Cancel would take Return for itself; without it Return still
    // goes to Save.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &ProfileEditorView::cancelled);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setFont(weighted(AppTheme::bodyFont(), QFont::DemiBold));
    save_ = new QPushButton(L10n::text("common.save"), this);
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &ProfileEditorView::save);
    header->addWidget(cancel_);
    header->addStretch(1);
    header->addWidget(titleLabel);
    header->addStretch(1);
    header->addWidget(save_);
    column->addLayout(header);
    column->addWidget(new HairlineDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the form follows the sheet's width
    auto* form = new QWidget(scroll);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(12, 12, 12, 16);
    sections->setSpacing(14);

    auto* general = new QGroupBox(L10n::text("profile.sectionGeneral"), form);
    auto* generalForm = new QFormLayout(general);
    name_ = new QLineEdit(profile_.name, general);
    color_ = new QComboBox(general);
    for (const ProfileColorLabel label : allCases<ProfileColorLabel>())
        color_->addItem(QIcon(labelDot(label, 8, devicePixelRatioF())), quill::title(label), int(label));
    color_->setCurrentIndex(color_->findData(int(profile_.color)));
    generalForm->addRow(L10n::text("common.name"), name_);
    generalForm->addRow(L10n::text("profile.color"), color_);
    // textEdited, like activated below, reports only what the user does: setting either control in
    // code would leave profile_ as it is.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        profile_.name = text;
        refreshValidity();
    });
    connect(color_, &QComboBox::activated, this,
            [this](int index) { profile_.color = ProfileColorLabel(color_->itemData(index).toInt()); });
    sections->addWidget(general);

    stepsColumn_ = new QVBoxLayout;
    stepsColumn_->setSpacing(14);
    sections->addLayout(stepsColumn_);

    auto* addSection = new QWidget(form);
    auto* addColumn = new QVBoxLayout(addSection);
    addColumn->setContentsMargins(0, 0, 0, 0);
    stepsHeader_ = new QLabel(L10n::text("profile.sectionSteps"), addSection);
    addStep_ = new QPushButton(L10n::text("profileStep.addStep"), addSection);
    addStep_->setIcon(SymbolIcon::icon(QStringLiteral("plus.circle.fill"), AppTheme::accent().resolve(palette())));
    addStep_->setAutoDefault(false);
    connect(addStep_, &QPushButton::clicked, this, &ProfileEditorView::openAddStep);
    addColumn->addWidget(stepsHeader_);
    addColumn->addWidget(addStep_, 0, Qt::AlignLeft);
    addColumn->addWidget(mutedCaption(L10n::text("profileStep.phaseHint"), addSection));
    sections->addWidget(addSection);

    // The section works on profile_ itself, so by the time `edited` arrives the change is already
    // stored and only Save's state needs another look.
    files_ = new ProfileFilesSection(profile_, form);
    connect(files_, &ProfileFilesSection::edited, this, &ProfileEditorView::refreshValidity);
    sections->addWidget(files_);
    sections->addStretch(1);

    scroll->setWidget(form);
    column->addWidget(scroll, 1);
    rebuildStepSections();
    refreshValidity();
}

bool ProfileEditorView::isValid(const EditProfile& profile) {
    if (profile.name.trimmed().isEmpty()) return false;  // trimmed() also drops line breaks
    // Only copies into a fixed folder need the bookmark. With copiesOnly off, a fixed folder
    // without one is still valid, so turning copies off enables Save again if the name is filled
    // in.
    if (profile.copiesOnly && profile.destination == ProfileDestination::fixedFolder && !profile.destinationBookmark)
        return false;
    return true;
}

// Works on a copy taken by value, so saving leaves the editor's own profile_ as it was while the
// dialog is still open.
EditProfile ProfileEditorView::finished(EditProfile profile) {
    profile.steps = ProfileStep::sortedByPhase(std::move(profile.steps));
    profile.giveCopiesNamesOfTheirOwn();
    return profile;
}

void ProfileEditorView::save() {
    // save() can be called without the button, so the button's disabled state alone does not keep
    // an invalid profile from being emitted.
    if (!isValid(profile_)) return;
    emit saved(finished(profile_));
}

void ProfileEditorView::reject() { emit cancelled(); }

// Ignoring the event keeps the dialog open. The base class is not called because QDialog would run
// reject() for a visible dialog and so emit `cancelled` a second time.
void ProfileEditorView::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit cancelled();
}

void ProfileEditorView::refreshValidity() { save_->setEnabled(isValid(profile_)); }

void ProfileEditorView::openAddStep() {
    // sheet_ is a QPointer that clears itself when the sheet is deleted, so only one sheet can be
    // open at a time and a new one can follow it.
    if (sheet_) return;
    std::set<ProfileStepKind> present;
    for (const ProfileStep& step : profile_.steps) present.insert(step.kind());
    sheet_ = new AddProfileStepView(std::move(present), {}, this);
    connect(sheet_, &QDialog::finished, sheet_, &QObject::deleteLater);  // Cancel, Escape or a choice
    connect(sheet_, &AddProfileStepView::added, this, [this](const ProfileStepPayload& payload) {
        addStep(payload);
        // Closing emits finished(), which schedules the deletion; the sheet is still emitting
        // `added` here, so it must not be deleted directly.
        if (sheet_) sheet_->accept();
    });
    sheet_->open();
}

void ProfileEditorView::addStep(const ProfileStepPayload& payload) {
    // The sheet disables the kinds already present, but this can be called without it, so the
    // check is made here too.
    if (profile_.containsStep(payload.kind())) return;
    profile_.steps.push_back(ProfileStep{QUuid::createUuid(), payload});
    profile_.steps = ProfileStep::sortedByPhase(std::move(profile_.steps));
    rebuildStepSections();
}

void ProfileEditorView::removeStep(const QUuid& id) {
    profile_.removeStep(id);
    rebuildStepSections();
}

void ProfileEditorView::rebuildStepSections() {
    // Set ahead of the early return: for a profile without steps both id lists are empty at the
    // first call, and nothing after that return runs.
    stepsHeader_->setVisible(profile_.steps.empty());
    std::vector<QUuid> ids;
    for (const ProfileStep& step : profile_.steps) ids.push_back(step.id);
    if (ids == shownStepIDs_) return;
    shownStepIDs_ = ids;
    for (QWidget* section : stepSections_) {
        section->hide();
        section->deleteLater();  // a remove button's own click may be what brought us here
    }
    stepSections_.clear();
    // The column was added to the form's layout, so its parent widget is the form.
    QWidget* form = stepsColumn_->parentWidget();
    for (const ProfileStep& step : profile_.steps) {
        auto* section = new QGroupBox(form);
        auto* body = new QVBoxLayout(section);
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(quill::title(step.kind()), section);
        title->setObjectName(QStringLiteral("stepTitle"));
        QFont bold = title->font();
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        auto* remove = new QToolButton(section);
        remove->setAutoRaise(true);
        remove->setIcon(SymbolIcon::icon(QStringLiteral("minus.circle.fill"), AppTheme::inkMuted().resolve(palette())));
        remove->setAccessibleName(L10n::text("profileStep.removeStep"));
        remove->setToolTip(L10n::text("profileStep.removeStep"));
        // The handler and the row's binding both get the id rather than `step`, a reference into
        // profile_.steps that adding or removing a step can invalidate.
        const QUuid id = step.id;
        connect(remove, &QToolButton::clicked, this, [this, id] { removeStep(id); });
        header->addWidget(title);
        header->addStretch(1);
        header->addWidget(remove);
        body->addLayout(header);
        body->addWidget(new ProfileStepEditorRow(ProfileStepBinding::intoProfile(profile_, id), {}, section));
        stepsColumn_->addWidget(section);
        stepSections_.push_back(section);
    }
}

AddProfileStepView* ProfileEditorView::addStepSheet() const { return sheet_; }

std::vector<QString> ProfileEditorView::stepSectionTitles() const {
    std::vector<QString> titles;
    // Old sections awaiting deletion are no longer in stepSections_, so only the current ones are
    // searched.
    for (QWidget* section : stepSections_) titles.push_back(section->findChild<QLabel*>(QStringLiteral("stepTitle"))->text());
    return titles;
}

std::vector<ProfileStepEditorRow*> ProfileEditorView::stepRows() const {
    std::vector<ProfileStepEditorRow*> rows;
    for (QWidget* section : stepSections_) rows.push_back(section->findChild<ProfileStepEditorRow*>());
    return rows;
}

}  // namespace quill
