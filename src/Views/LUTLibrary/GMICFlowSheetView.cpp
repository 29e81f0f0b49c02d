/*
 * Turns the current flow value into one of three stacked pages and reports the user's decisions
 * through Actions. setFlow() is the one place that changes the page, and the owner calls it for
 * every step. Buttons and reject() only call an action; the page changes when the owner answers
 * with a new flow. The picker page exists only during a categories step, while the other two are
 * built once.
 */
#include "Views/LUTLibrary/GMICFlowSheetView.h"

#include "Platform/L10n.h"
#include "Views/LUTLibrary/GMICCategoryPickerView.h"
#include "Views/LUTLibrary/SheetChrome.h"
#include "Views/Shell/AppTheme.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quill {
namespace {

// These are indexes into pages_, so they have to match the order in which the constructor adds the
// pages.
enum Page { kClosingPage = 0, kProgressPage = 1, kPickerPage = 2 };

}  // namespace

GMICFlowSheetView::GMICFlowSheetView(Actions actions, GMICCategoryPicker::Counter counter, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions)), counter_(std::move(counter)) {
    setWindowTitle(L10n::text("lut.gmic.offerTitle"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinimumSize);
    resize(kIdealSize);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    auto* closing = new QWidget(pages_);
    auto* closingLayout = new QVBoxLayout(closing);
    closingLayout->setContentsMargins(32, 32, 32, 32);
    closingLayout->addWidget(SheetChrome::makeSpinner(closing, 160), 0, Qt::AlignCenter);
    pages_->addWidget(closing);

    auto* progress = new QWidget(pages_);
    auto* progressOuter = new QVBoxLayout(progress);
    progressOuter->setContentsMargins(0, 0, 0, 0);
    progressOuter->addWidget(SheetChrome::makeBar(nullptr, L10n::text("lut.gmic.offerTitle"), nullptr, progress));
    auto* centre = new QVBoxLayout;
    centre->setContentsMargins(32, 32, 32, 32);
    centre->setSpacing(20);
    centre->addStretch(1);
    centre->addWidget(SheetChrome::makeSpinner(progress, 220), 0, Qt::AlignHCenter);
    message_ = new QLabel(progress);
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setFont(AppTheme::bodyFont());
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    centre->addWidget(message_);
    auto* cancel = new QPushButton(L10n::text("common.cancel"), progress);
    cancel->setObjectName(QStringLiteral("cancelProgress"));
    // Push buttons in a dialog are auto-default, so Return could otherwise press Cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (actions_.onCancelProgress) actions_.onCancelProgress();
    });
    centre->addWidget(cancel, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    progressOuter->addLayout(centre, 1);
    pages_->addWidget(progress);

    applyColours();
}

int GMICFlowSheetView::currentPage() const { return pages_->currentIndex(); }

void GMICFlowSheetView::setFlow(const std::optional<GMICFlowSheet>& flow) {
    // An equal flow changes nothing. Without this check, a repeated categories step would replace
    // the picker and lose the choices made in it.
    if (flow_ == flow) return;
    flow_ = flow;
    if (!flow) {
        pages_->setCurrentIndex(kClosingPage);
    } else if (const auto* progress = flow->progressStep()) {
        message_->setText(progress->message);
        pages_->setCurrentIndex(kProgressPage);
    } else if (const auto* categories = flow->categoriesStep()) {
        if (picker_) {
            pages_->removeWidget(picker_);
            // Deleted later, not at once, because setFlow() may be running inside a callback from
            // one of this picker's own buttons. Until then the stacked widget stays its parent.
            picker_->deleteLater();
        }
        picker_ = new GMICCategoryPickerView(
            categories->lutsDirectory,
            [this](const QStringList& folders, bool includeVariants) {
                if (actions_.onImportCategories) actions_.onImportCategories(folders, includeVariants);
            },
            [this] {
                if (actions_.onCancelCategories) actions_.onCancelCategories();
            },
            counter_, pages_);
        picker_->setObjectName(QStringLiteral("picker"));
        // The old picker is already out of the stack, so it holds pages 0 and 1 and the new picker
        // lands at index 2.
        pages_->insertWidget(kPickerPage, picker_);
        pages_->setCurrentIndex(kPickerPage);
    }
    // A picker left behind stays out of sight (its loading runs to its end unseen).
    if (picker_ && (!flow || !flow->categoriesStep())) {
        pages_->removeWidget(picker_);
        picker_->deleteLater();
        picker_ = nullptr;
    }
}

// QDialog::reject() is not called on purpose of the flow: Escape or the close button only runs an
// action, and the sheet stays visible until its owner hides it.
void GMICFlowSheetView::reject() {
    // This refers to flow_ itself, which an action may change through setFlow(). Each branch
    // therefore makes its call last and does not read the step afterwards.
    const auto& step = flow_;
    if (step && step->progressStep()) {
        if (actions_.onCancelProgress) actions_.onCancelProgress();
    } else if (step && step->categoriesStep()) {
        if (actions_.onCancelCategories) actions_.onCancelCategories();
    } else if (actions_.onClosed) {
        actions_.onClosed();
    }
}

// Covers the message only; the picker follows palette changes by itself.
void GMICFlowSheetView::applyColours() {
    SheetChrome::setTextColour(message_, AppTheme::primaryText().resolve(palette()));
}

void GMICFlowSheetView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

}  // namespace quill
