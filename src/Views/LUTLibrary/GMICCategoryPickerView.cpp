/*
 * Mirrors a GMICCategoryPicker in widgets. The check boxes write to the picker, its changed signal
 * runs refresh(), and refresh() copies the picker's state back into the widgets with their signals
 * blocked. The rows are built once, by the first refresh that shows the list, and later refreshes
 * only update them. Import takes the choice from the picker, not from the check boxes.
 */
#include "Views/LUTLibrary/GMICCategoryPickerView.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Views/LUTLibrary/PlainName.h"
#include "Views/LUTLibrary/SheetChrome.h"
#include "Views/Shell/AppTheme.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quill {

GMICCategoryPickerView::GMICCategoryPickerView(const QString& lutsDirectory, ImportAction onImport,
                                               std::function<void()> onCancel, GMICCategoryPicker::Counter counter,
                                               QWidget* parent)
    : QWidget(parent),
      picker_(lutsDirectory, std::move(counter)),
      onImport_(std::move(onImport)),
      onCancel_(std::move(onCancel)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* cancel = new QPushButton(L10n::text("common.cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // An auto-default button takes Return while it has the focus; without that, Return stays with
    // Import, the default button.
    cancel->setAutoDefault(false);
    import_ = new QPushButton(L10n::text("lut.gmic.import"), this);
    import_->setObjectName(QStringLiteral("import"));
    import_->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onCancel_) onCancel_();
    });
    connect(import_, &QPushButton::clicked, this, &GMICCategoryPickerView::importSelection);
    outer->addWidget(SheetChrome::makeBar(cancel, L10n::text("lut.gmic.pickerTitle"), import_, this));

    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_, 1);
    auto* loading = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(SheetChrome::makeSpinner(loading, 160), 0, Qt::AlignCenter);
    // refresh() selects pages by index, so the spinner must be added first (0) and the list second
    // (1).
    pages_->addWidget(loading);

    auto* scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(20, 12, 20, 20);
    listLayout->setSpacing(6);
    includeVariants_ = new QCheckBox(L10n::text("lut.gmic.includeVariants"), list);
    includeVariants_->setObjectName(QStringLiteral("includeVariants"));
    connect(includeVariants_, &QCheckBox::toggled, this, [this](bool on) { picker_.setIncludeVariants(on); });
    listLayout->addWidget(includeVariants_);
    hint_ = new QLabel(L10n::text("lut.gmic.pickerHint"), list);
    hint_->setFont(AppTheme::captionFont());
    hint_->setWordWrap(true);
    listLayout->addWidget(hint_);
    listLayout->addSpacing(14);
    sectionHeader_ = new QLabel(L10n::text("lut.gmic.pickerTitle"), list);
    QFont headerFont = AppTheme::captionFont();
    headerFont.setWeight(QFont::DemiBold);
    sectionHeader_->setFont(headerFont);
    listLayout->addWidget(sectionHeader_);
    // The rows have a layout of their own, so that rows added later land between the header and
    // the closing stretch.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(8);
    listLayout->addLayout(rowsLayout_);
    listLayout->addStretch(1);
    scroll->setWidget(list);
    pages_->addWidget(scroll);

    // Connected before start(), so that a change signalled while the picker starts already reaches
    // refresh().
    connect(&picker_, &GMICCategoryPicker::changed, this, &GMICCategoryPickerView::refresh);
    applyColours();
    refresh();
    picker_.start();
}

void GMICCategoryPickerView::importSelection() {
    // This method is public and can be called without the button, so the picker is asked again
    // here.
    if (!picker_.canImport() || !onImport_) return;
    onImport_(picker_.selectedFolders(), picker_.includeVariants());
}

void GMICCategoryPickerView::rebuildRows() {
    // Deleting the row widget also deletes its check box, count label and layout and takes it out
    // of rowsLayout_; the other pointers in Row must not be deleted as well.
    for (const Row& row : rows_) delete row.row;
    rows_.clear();
    QWidget* list = sectionHeader_->parentWidget();
    for (const auto& category : picker_.categories()) {
        Row row;
        row.folderName = category.folderName;
        row.row = new QWidget(list);
        auto* column = new QVBoxLayout(row.row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        row.toggle = new QCheckBox(plainButtonText(category.displayName), row.row);
        row.toggle->setObjectName(QStringLiteral("category:") + category.folderName);
        // The handler outlives this loop, so it captures its own copy of the folder name and not
        // the loop's reference.
        const QString folder = category.folderName;
        connect(row.toggle, &QCheckBox::toggled, this, [this, folder](bool on) { picker_.setSelected(folder, on); });
        row.count = new QLabel(row.row);
        row.count->setObjectName(QStringLiteral("count:") + category.folderName);
        row.count->setFont(AppTheme::captionFont());
        row.count->setTextFormat(Qt::PlainText);
        // Under the check box's text, not under its indicator.
        row.count->setIndent(row.toggle->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                             row.toggle->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
        column->addWidget(row.toggle);
        column->addWidget(row.count);
        rowsLayout_->addWidget(row.row);
        rows_.push_back(row);
    }
    // New rows have no colours yet: the constructor's call to applyColours() runs while rows_ is
    // still empty.
    applyColours();
}

void GMICCategoryPickerView::refresh() {
    // The spinner shows only while there is nothing to list. Loading with no categories gives page
    // 0; loading with five categories known gives page 1, and the rows can be updated while the
    // loading goes on.
    const bool spinner = picker_.isLoading() && picker_.categories().empty();
    pages_->setCurrentIndex(spinner ? 0 : 1);
    if (!spinner && !rowsBuilt_) {
        rebuildRows();
        rowsBuilt_ = true;
    }
    // setChecked() emits toggled when the state changes. Unblocked, it would call back into the
    // picker from inside refresh(); the same holds for each row's check box below.
    const QSignalBlocker blockVariants(includeVariants_);
    includeVariants_->setChecked(picker_.includeVariants());
    for (const Row& row : rows_) {
        const QSignalBlocker block(row.toggle);
        row.toggle->setChecked(picker_.isSelected(row.folderName));
        row.count->setText(L10n::lutGmicCategoryCount(picker_.count(row.folderName)));
        // Disabling the row widget disables the check box and the count label inside it too.
        row.row->setEnabled(picker_.isRowEnabled(row.folderName));
    }
    import_->setEnabled(picker_.canImport());
}

// Each label and check box is given a fixed colour resolved from the current palette, so this has
// to run again after a palette change and after rows are built.
void GMICCategoryPickerView::applyColours() {
    const QColor primary = AppTheme::primaryText().resolve(palette());
    const QColor secondary = AppTheme::secondaryText().resolve(palette());
    SheetChrome::setTextColour(hint_, secondary);
    SheetChrome::setTextColour(sectionHeader_, secondary);
    for (const Row& row : rows_) {
        SheetChrome::setTextColour(row.toggle, primary);
        SheetChrome::setTextColour(row.count, secondary);
    }
}

void GMICCategoryPickerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

}  // namespace quill
