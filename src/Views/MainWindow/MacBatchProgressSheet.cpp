/*
 * Shows a batch run's progress and result, and lets the user cancel the run or confirm its end.
 * Each connected workspace signal leads to refresh(), which rebuilds the whole display from the
 * workspace's current values, so the order in which fields change doesn't matter. The button and
 * Escape both end in press(), which chooses between cancelling and dismissing by batchFinished().
 * The workspace is held weakly, so an open sheet doesn't keep it alive.
 */
#include "Views/MainWindow/MacBatchProgressSheet.h"

#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Views/Shell/AppTheme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quill {
namespace {

constexpr int kWidth = 380;
constexpr int kInset = 24;

}  // namespace

// The workspace must not be null, as its signals are connected here. The closing refresh() fills
// in the state of a run that began before the sheet existed.
MacBatchProgressSheet::MacBatchProgressSheet(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : QDialog(parent), workspace_(workspace), title_(new QLabel(this)), profile_(new QLabel(this)),
      bar_(new QProgressBar(this)), count_(new QLabel(this)), file_(new QLabel(this)),
      failures_(new QPlainTextEdit(this)), button_(new QPushButton(this)) {
    setObjectName(QStringLiteral("MacBatchProgressSheet"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, AppTheme::raised().resolve(palette()));
    setPalette(background);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(16);

    title_->setFont(AppTheme::titleFont());
    profile_->setFont(AppTheme::bodyFont());
    count_->setFont(AppTheme::captionFont());
    QFont fileFont = AppTheme::captionFont();
    fileFont.setWeight(QFont::DemiBold);
    file_->setFont(fileFont);
    // Colours are resolved against the sheet's palette, not the label's. They are fixed at
    // construction, since refresh() doesn't set them again.
    auto tint = [this](QLabel* label, DynamicColor color) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color.resolve(palette()));
        label->setPalette(p);
    };
    tint(title_, AppTheme::ink());
    tint(profile_, AppTheme::inkMuted());
    tint(count_, AppTheme::inkMuted());
    tint(file_, AppTheme::ink());

    bar_->setTextVisible(false);
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Highlight, AppTheme::accent().resolve(palette()));
    bar_->setPalette(barPalette);

    stack->addWidget(title_);
    stack->addWidget(profile_);
    stack->addWidget(bar_);
    stack->addWidget(count_);
    stack->addWidget(file_);
    // Read-only but selectable, so the list can be copied into a note or a message.
    failures_->setObjectName(QStringLiteral("batchFailures"));
    failures_->setReadOnly(true);
    failures_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    failures_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    failures_->setFont(AppTheme::captionFont());
    // Room for six lines of text plus 12 pixels; longer lists scroll.
    failures_->setFixedHeight(QFontMetrics(failures_->font()).lineSpacing() * 6 + 12);
    stack->addWidget(failures_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button_);
    stack->addLayout(row);

    connect(button_, &QPushButton::clicked, this, &MacBatchProgressSheet::press);
    using W = MacWorkspaceModel;
    // The list compiles only while all these signals have the same signature, because its elements
    // must share one type.
    for (auto signal : {&W::batchSheetTitleChanged, &W::batchProfileNameChanged, &W::batchCurrentChanged,
                        &W::batchTotalChanged, &W::batchFileNameChanged, &W::batchCompletedCountChanged,
                        &W::batchFailedCountChanged, &W::batchCancelRequestedChanged, &W::batchFinishedChanged,
                        &W::batchFailuresChanged})
        connect(workspace.get(), signal, this, &MacBatchProgressSheet::refresh);
    refresh();
}

QString MacBatchProgressSheet::twoLineText(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where it can and inside a word otherwise, so a long name without spaces
    // still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before textLength() is
        // read or the next line is created.
        line.setLineWidth(width);
        if (lines.size() == 1) {  // the second line takes the rest, elided
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

void MacBatchProgressSheet::refresh() {
    const auto w = workspace_.lock();
    if (!w) return;
    title_->setText(w->batchSheetTitle().isEmpty() ? L10n::text("batch.title") : w->batchSheetTitle());
    profile_->setText(L10n::batchProfileLabel(w->batchProfileName()));
    profile_->setVisible(!w->batchProfileName().isEmpty());

    // A total of 0 would give the range 0 to 0, which QProgressBar shows as a busy indicator. With
    // a total of 5, a current value of 7 is shown as 5.
    const int maximum = std::max(w->batchTotal(), 1);
    bar_->setRange(0, maximum);
    bar_->setValue(std::clamp(w->batchCurrent(), 0, maximum));

    const bool finished = w->batchFinished();
    if (!finished)
        count_->setText(L10n::batchProgress(w->batchCurrent(), w->batchTotal()));
    else if (w->batchCancelRequested())
        count_->setText(L10n::batchCancelled(w->batchCompletedCount(), w->batchTotal()));
    else
        count_->setText(L10n::batchFinished(w->batchCompletedCount(), w->batchFailedCount()));

    // The usable width is 380 − 2 · 24 = 332 pixels.
    file_->setText(twoLineText(w->batchFileName(), file_->font(), kWidth - 2 * kInset));
    file_->setVisible(!w->batchFileName().isEmpty() && !finished);

    const QString failures = w->batchFailures().isEmpty()
                                 ? QString()
                                 : L10n::text("batch.failuresHeading") + QLatin1Char('\n') +
                                       w->batchFailures().join(QLatin1Char('\n'));
    // Setting the text again would drop the user's selection and scroll position, so an unchanged
    // list is left alone.
    if (failures_->toPlainText() != failures) failures_->setPlainText(failures);
    failures_->setVisible(finished && !failures.isEmpty());

    button_->setText(L10n::text(finished ? "common.done" : "common.cancel"));
    // Buttons in a dialog are auto-default unless told otherwise, so both flags are off during a
    // run; otherwise Return could press Cancel.
    button_->setDefault(finished);
    button_->setAutoDefault(finished);
    // Starting from the sheet's palette each time also removes the accent when the button goes
    // back to Cancel.
    QPalette buttonPalette = palette();
    if (finished) {
        buttonPalette.setColor(QPalette::Button, AppTheme::accent().resolve(palette()));
        buttonPalette.setColor(QPalette::ButtonText, Qt::white);
    }
    button_->setPalette(buttonPalette);
    // Showing or hiding lines changes the height needed; the width stays fixed.
    adjustSize();
}

void MacBatchProgressSheet::press() {
    const auto w = workspace_.lock();
    if (!w) {
        // The qualified call matters: a plain reject() would come back to press() and recurse
        // without end.
        QDialog::reject();
        return;
    }
    if (!w->batchFinished()) {
        w->setBatchCancelRequested(true);  // the run stops at its next check
        return;
    }
    w->dismissBatchProgress();
    // The dismissal may already have led to the sheet being closed, so it is accepted only if it
    // is still visible.
    if (isVisible()) QDialog::accept();
}

// QDialog sends Escape and a close of the window here, so neither can hide the sheet during a run.
void MacBatchProgressSheet::reject() {
    press();
}

}  // namespace quill
