/*
 * Lets the user edit a photo's proposed name and keeps the field and the workspace's draft in
 * step. Typing goes to setFileNameDraft(), and fileNameDraftChanged comes back to update the field
 * and the OK button. The workspace must have its mode and draft set before the sheet is built,
 * because the heading, placeholder and window title are read once.
 */
#include "Views/MainWindow/MacFileNameSheet.h"

#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Views/Shell/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quill {

MacFileNameSheet::MacFileNameSheet(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : QDialog(parent), workspace_(workspace), field_(new QLineEdit(this)),
      cancel_(new QPushButton(L10n::text("common.cancel"), this)), ok_(new QPushButton(L10n::text("common.ok"), this)) {
    setObjectName(QStringLiteral("MacFileNameSheet"));
    setFixedWidth(360);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QLabel(title(), this);
    QFont font = AppTheme::bodyFont();
    font.setBold(true);
    heading->setFont(font);
    stack->addWidget(heading);

    field_->setPlaceholderText(title());
    field_->setText(workspace->fileNameDraft());
    // 320 plus the 20 margin on each side makes the sheet's 360; SetFixedSize then holds it at the
    // layout's size hint.
    field_->setMinimumWidth(320);
    stack->addWidget(field_);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_->setAutoDefault(false);
    ok_->setDefault(true);
    row->addWidget(cancel_);
    row->addWidget(ok_);
    stack->addLayout(row);

    setWindowTitle(title());
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (const auto model = workspace_.lock(); model && model->isFileNameDraftValid()) model->commitFileNameSheet();
    });
    // textEdited fires for the user's edits but not for setText(), so the update below can't echo
    // back into the draft.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto model = workspace_.lock()) model->setFileNameDraft(text);
    });
    connect(workspace.get(), &MacWorkspaceModel::fileNameDraftChanged, this, [this] {
        const auto model = workspace_.lock();
        // setText() moves the cursor to the end, so it is skipped when the text already matches,
        // as it does while the user types.
        if (model && field_->text() != model->fileNameDraft()) field_->setText(model->fileNameDraft());
        refresh();
    });
    refresh();
}

QString MacFileNameSheet::title() const {
    const auto model = workspace_.lock();
    const bool duplicate = model && model->fileNameSheetMode() == MacWorkspaceModel::FileNameSheetMode::duplicate;
    return L10n::text(duplicate ? "mac.duplicateTitle" : "mac.renameTitle");
}

void MacFileNameSheet::refresh() {
    const auto model = workspace_.lock();
    ok_->setEnabled(model && model->isFileNameDraftValid());
}

void MacFileNameSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

}  // namespace quill
