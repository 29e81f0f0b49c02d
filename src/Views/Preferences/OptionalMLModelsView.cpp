/*
 * Builds one set of widgets per model when constructed and afterwards changes only their texts,
 * visibility and colours. A button press goes through startDownload() to the controller, whose
 * changed signal brings control back to refresh(), which reads the whole state again. Colours take
 * a separate route: applyColours() runs once at construction and then on each palette change. Both
 * functions rely on rows_ and the labels under it being complete, so the constructor calls them
 * last.
 */
#include "Views/Preferences/OptionalMLModelsView.h"

#include "Platform/L10n.h"
#include "Restoration/ModelLocations.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/FolderLinkText.h"
#include "Views/Shell/TextStyle.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quill {
namespace {

// The platform's red for error texts, in its dark and light variants.
const DynamicColor kErrorRed{QColor(255, 69, 58), QColor(215, 0, 21)};

QFont headlineFont() {
    QFont font = AppTheme::bodyFont();
    font.setWeight(QFont::DemiBold);
    return font;
}

// Wrapping is on by default for the long texts; the short labels at the end of a row turn it off
// again.
QLabel* makeLabel(const QString& objectName, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

}  // namespace

OptionalMLModelsView::OptionalMLModelsView(OptionalMLModelsController::Hooks hooks,
                                           OptionalMLModelsController::Installer installer, QWidget* parent)
    : QWidget(parent), controller_(std::move(hooks), std::move(installer)) {
    auto* outer = new QVBoxLayout(this);
    auto* section = new QGroupBox(L10n::text("optionalML.title"), this);
    outer->addWidget(section);
    auto* list = new QVBoxLayout(section);
    // The rows bring their own margins: 4 below one and 4 above the next leave 8 between them.
    list->setSpacing(0);

    for (const auto& row : controller_.rows()) {
        RowWidgets widgets;
        widgets.id = row.entry.id;
        auto* rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(12);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        widgets.title = makeLabel(QStringLiteral("title:") + row.entry.id, headlineFont(), section);
        widgets.detail = makeLabel(QStringLiteral("detail:") + row.entry.id, AppTheme::captionFont(), section);
        widgets.status = makeLabel(QStringLiteral("status:") + row.entry.id, AppTheme::captionFont(), section);
        column->addWidget(widgets.title);
        column->addWidget(widgets.detail);
        column->addWidget(widgets.status);
        // The stretch factor gives the spare width to the texts, so the labels and the button
        // after them keep their natural size.
        rowLayout->addLayout(column, 1);
        rowLayout->addSpacing(8);
        widgets.installed = makeLabel(QStringLiteral("installed:") + row.entry.id, AppTheme::captionFont(), section);
        widgets.installed->setText(L10n::text("optionalML.installed"));
        // A wrapping label could be squeezed into several lines beside the stretching column.
        widgets.installed->setWordWrap(false);
        widgets.notInstalled = makeLabel(QStringLiteral("notInstalled:") + row.entry.id, AppTheme::captionFont(), section);
        widgets.notInstalled->setText(L10n::text("optionalML.notInstalled"));
        widgets.notInstalled->setWordWrap(false);
        // Both labels and the button are put in the row for good. refresh() hides those that do
        // not apply, and a hidden widget takes no room in the layout.
        rowLayout->addWidget(widgets.notInstalled, 0, Qt::AlignVCenter);
        widgets.download = new QPushButton(L10n::text("optionalML.download"), section);
        widgets.download->setObjectName(QStringLiteral("download:") + row.entry.id);
        // The handler captures its own copy of the id, because the row of this loop is gone by the
        // time the button is clicked.
        const QString id = row.entry.id;
        connect(widgets.download, &QPushButton::clicked, this, [this, id] { startDownload(id); });
        rowLayout->addWidget(widgets.installed, 0, Qt::AlignVCenter);
        rowLayout->addWidget(widgets.download, 0, Qt::AlignVCenter);
        list->addLayout(rowLayout);
        // Copies the pointers only; the widgets belong to the section. The position in rows_
        // matters, since refresh() pairs it with the controller's row of the same index.
        rows_.push_back(widgets);
    }
    unavailable_ = makeLabel(QStringLiteral("unavailable"), AppTheme::captionFont(), section);
    unavailable_->setText(L10n::text("optionalML.unavailable"));
    list->addWidget(unavailable_);
    modelsFolder_ = makeLabel(QStringLiteral("modelsFolder"), AppTheme::captionFont(), section);
    modelsFolder_->setTextFormat(Qt::RichText);
    modelsFolder_->setOpenExternalLinks(true);
    modelsFolder_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    list->addWidget(modelsFolder_);
    error_ = makeLabel(QStringLiteral("error"), AppTheme::captionFont(), section);
    list->addWidget(error_);
    outer->addStretch(1);

    connect(&controller_, &OptionalMLModelsController::changed, this, &OptionalMLModelsView::refresh);
    applyColours();
    refresh();
}

// Looks the row up again by id and repeats the enabled test against the controller's current
// state. An id no longer listed, or a row that may not be downloaded now, does nothing.
void OptionalMLModelsView::startDownload(const QString& id) {
    // The entry as the catalogue has it now, so changed settings take effect.
    for (const auto& row : controller_.rows())
        if (row.entry.id == id && row.downloadEnabled) controller_.startDownload(row.entry);
}

void OptionalMLModelsView::refresh() {
    const auto rows = controller_.rows();
    // Rows are paired by position, not by id, so the controller has to keep the order it had at
    // construction. The double bound avoids reading past either list if the counts differ.
    for (size_t i = 0; i < rows.size() && i < rows_.size(); ++i) {
        const auto& row = rows[i];
        RowWidgets& widgets = rows_[i];
        widgets.title->setText(row.title);
        widgets.detail->setText(row.detail);
        widgets.status->setText(row.statusLine);
        widgets.status->setVisible(!row.statusLine.isEmpty());
        // A model that is present, not marked installed and not downloadable shows the installed
        // label. If it is downloadable, the same model shows the button instead, because only the
        // installed flag hides that.
        widgets.installed->setVisible(row.installed || (!row.downloadable && row.present));
        widgets.notInstalled->setVisible(!row.downloadable && !row.present);
        widgets.download->setVisible(!row.installed && row.downloadable);
        widgets.download->setEnabled(row.downloadEnabled);
    }
    unavailable_->setVisible(!controller_.downloadsAvailable());
    const auto& message = controller_.errorMessage();
    // Without an error the text is emptied too, so that no old message stays in the hidden label.
    error_->setText(message.value_or(QString()));
    error_->setVisible(message.has_value());
}

// Resolves each dynamic colour against the current palette and stores the result in the labels,
// which is why it has to run again when the palette changes.
void OptionalMLModelsView::applyColours() {
    const QColor secondary = AppTheme::textSecondary().resolve(palette());
    for (const RowWidgets& widgets : rows_) {
        setTextColor(widgets.title, AppTheme::textPrimary().resolve(palette()));
        for (QLabel* label : {widgets.detail, widgets.status, widgets.installed, widgets.notInstalled})
            setTextColor(label, secondary);
    }
    setTextColor(unavailable_, secondary);
    setTextColor(modelsFolder_, secondary);
    // The link colour is part of the generated rich text, so the text itself is rebuilt. It is set
    // nowhere else: without the call in the constructor this label would stay empty.
    modelsFolder_->setText(folderLinkText(L10n::text("optionalML.modelsFolder"), modelsFolderForPeople(), palette()));
    setTextColor(error_, kErrorRed.resolve(palette()));
}

void OptionalMLModelsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Qt marks a hide as spontaneous when it comes from the window system. One made by the
    // program, for instance when a parent is hidden, is not, and stops the install.
    if (!event->spontaneous()) controller_.cancel();
}

void OptionalMLModelsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

}  // namespace quill
