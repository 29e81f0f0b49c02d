/*
 * Builds a small dialog with a heading, one line of text and a closing button. The button and
 * Escape take separate ways out: Escape goes through reject(), which may refuse, while the button
 * calls done() directly.
 */
#include "Views/MainWindow/PendingSheet.h"

#include "Platform/L10n.h"
#include "Views/Shell/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quill {

namespace {

// A menu item's title names the sheet without the ellipsis that says a window follows.
QString sheetTitle(QString title) {
    // "Export…" and "Export..." both give "Export". At most one ending is removed, and a title
    // without one is unchanged.
    if (title.endsWith(QChar(0x2026))) title.chop(1);
    else if (title.endsWith(QLatin1String("..."))) title.chop(3);
    return title;
}

}  // namespace

PendingSheet::PendingSheet(const QString& menuTitle, QWidget* parent)
    : QDialog(parent), close_(new QPushButton(L10n::text("common.done"), this)) {
    const QString title = sheetTitle(menuTitle);
    setObjectName(QStringLiteral("PendingSheet"));
    setWindowTitle(title);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    auto* heading = new QLabel(title, this);
    heading->setFont(AppTheme::titleFont());
    stack->addWidget(heading);
    auto* line = new QLabel(L10n::text("window.contentPending"), this);
    line->setWordWrap(true);
    stack->addWidget(line);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close_);
    stack->addLayout(row);
    setMinimumWidth(360);
    // Calling reject() here would put the button under the Escape condition.
    connect(close_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

void PendingSheet::reject() {
    // Closing the dialog by its window frame also comes through here, as QDialog turns a close
    // into reject().
    if (escapeAllowed_ && !escapeAllowed_()) return;
    QDialog::reject();
}

}  // namespace quill
