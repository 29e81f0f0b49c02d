/*
 * Keeps one page per tool in a stack and shows the page whose index equals the selected tool's
 * enum value, so page order is what ties tools to panels. The constructor fills the stack, then
 * puts in the looks and restore panels through setPanel(), the path later replacements take too.
 * The mixer's band and the LUT library flag are kept here; their setters return early on an
 * unchanged value, which ends the signal loops through the mixer and the dialog.
 */
#include "Views/Editor/EditorToolPanels.h"

#include "Editor/EditorViewModel.h"
#include "LUTLibrary/LUTStore.h"
#include "Views/Editor/ColorMixerPanel.h"
#include "Views/Editor/ColorPanel.h"
#include "Views/Editor/DenoiseSection.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/GeometryPanel.h"
#include "Views/Editor/InpaintPanel.h"
#include "Views/Editor/LUTSection.h"
#include "Views/Editor/LensBlurPanel.h"
#include "Views/Editor/LightPanel.h"
#include "Views/Editor/LooksPanel.h"
#include "Views/Editor/RestorePanel.h"
#include "Views/Shell/AppearancePreference.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace quill {

namespace {

// The order must match the enum's numeric values, because pages are added in this order and later
// looked up by int(tool).
constexpr EditorTool allTools[] = {EditorTool::light,   EditorTool::color,    EditorTool::looks,   EditorTool::restore,
                                   EditorTool::inpaint, EditorTool::lensBlur, EditorTool::geometry};

// A page: the panel in a column, centred (light) or leading, with the tool's spacing.
QWidget* page(EditorTool tool, QWidget* panel) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(tool == EditorTool::light || tool == EditorTool::looks ? 10 : 12);
    // Without a panel the stretch becomes the layout's first item. It has no widget, which is how
    // panel() comes to return null for an empty page.
    if (panel) column->addWidget(panel);
    column->addStretch(1);
    return holder;
}

}  // namespace

EditorToolPanels::EditorToolPanels(std::shared_ptr<EditorViewModel> model,
                                   std::shared_ptr<EditorPanelCommands> commands, QWidget* parent)
    : QWidget(parent),
      model_(model),
      commands_(commands ? std::move(commands) : std::make_shared<EditorModelPanelCommands>(model)),
      stack_(new QStackedWidget(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(stack_);
    light_ = new LightPanel(model, *commands_);
    color_ = new ColorPanel(model, *commands_);
    inpaint_ = new InpaintPanel(model, *commands_);
    lensBlur_ = new LensBlurPanel(model, *commands_);
    geometry_ = new GeometryPanel(model);
    // Every tool gets a page now, even looks and restore, which are still empty: setPanel()
    // replaces an existing page and needs one at the tool's index.
    for (const auto tool : allTools) {
        QWidget* panel = tool == EditorTool::light      ? static_cast<QWidget*>(light_)
                         : tool == EditorTool::color    ? static_cast<QWidget*>(color_)
                         : tool == EditorTool::inpaint  ? static_cast<QWidget*>(inpaint_)
                         : tool == EditorTool::lensBlur ? static_cast<QWidget*>(lensBlur_)
                         : tool == EditorTool::geometry ? static_cast<QWidget*>(geometry_)
                                                        : nullptr;
        stack_->addWidget(page(tool, panel));
    }
    auto* looks = new LooksPanel(model, *commands_, LUTStore::shared());
    connect(looks->lutSection(), &LUTSection::manageRequested, this, [this] { setShowLUTManager(true); });
    setPanel(EditorTool::looks, looks);
    // The restore panel gets a function that fetches the callback, not the callback itself, since
    // onNeedPreferences_ is still empty here and is set later.
    setPanel(EditorTool::restore, new RestorePanel(model, new DenoiseSection(model, *commands_),
                                                   [this] { return onNeedPreferences_; }));
    // The mixer's band is this view state: shown there, chosen there, stored here.
    color_->mixer()->setSelectedBand(selectedMixerBand_);
    connect(color_->mixer(), &ColorMixerPanel::bandChosen, this, &EditorToolPanels::setSelectedMixerBand);
    // A band chosen in the mixer comes back to it through this signal. The check on color_ matters
    // because setPanel() can replace the colour panel while this connection lives on.
    connect(this, &EditorToolPanels::selectedMixerBandChanged, this, [this] {
        if (color_) color_->mixer()->setSelectedBand(selectedMixerBand_);
    });
    if (model) connect(model.get(), &EditorViewModel::selectedToolChanged, this, &EditorToolPanels::showSelectedTool);
    showSelectedTool();
}

// Left to QWidget, the children would be deleted only after this class's members, commands_ among
// them. Replaced pages still waiting for deletion go here too, as removeWidget() leaves them
// children of the stack.
EditorToolPanels::~EditorToolPanels() {
    // The panels hold the commands by reference: they go before the commands do.
    delete stack_;
}

// Swaps a page without disturbing the others' indexes. With index 2, the new page goes in at 2 and
// pushes the old one to 3; removing the old one then moves the later pages back to their places.
void EditorToolPanels::setPanel(EditorTool tool, QWidget* panel) {
    const int index = int(tool);
    QWidget* old = stack_->widget(index);
    const bool current = stack_->currentIndex() == index;
    stack_->insertWidget(index, page(tool, panel));
    stack_->removeWidget(old);
    // Deferred, so a panel whose own signal led to this call is not destroyed while its code is
    // still running.
    old->deleteLater();
    // The typed pointers would dangle once the old page is deleted. They are cleared even if the
    // new panel has the same type, so a caller that wants the pointer must set it after this call.
    if (tool == EditorTool::light) light_ = nullptr;
    if (tool == EditorTool::color) color_ = nullptr;
    if (tool == EditorTool::inpaint) inpaint_ = nullptr;
    if (tool == EditorTool::lensBlur) lensBlur_ = nullptr;
    if (tool == EditorTool::geometry) geometry_ = nullptr;
    // Inserting and removing pages can move the stack's current page, so the replaced page is made
    // current again if it was before.
    if (current) stack_->setCurrentIndex(index);
}

QWidget* EditorToolPanels::panel(EditorTool tool) const {
    QWidget* holder = stack_->widget(int(tool));
    auto* item = holder && holder->layout() ? holder->layout()->itemAt(0) : nullptr;
    return item ? item->widget() : nullptr;
}

QWidget* EditorToolPanels::currentPanel() const {
    const auto model = model_.lock();
    return panel(model ? model->selectedTool() : EditorTool::light);
}

// The cast gives null when setPanel() has put another kind of widget on the page.
LooksPanel* EditorToolPanels::looksPanel() const {
    return qobject_cast<LooksPanel*>(panel(EditorTool::looks));
}

DenoiseSection* EditorToolPanels::denoiseSection() const {
    const auto* restore = restorePanel();
    return restore ? restore->denoiseSection() : nullptr;
}

RestorePanel* EditorToolPanels::restorePanel() const { return qobject_cast<RestorePanel*>(panel(EditorTool::restore)); }

void EditorToolPanels::setMacChrome(bool macChrome) {
    if (macChrome == macChrome_) return;
    macChrome_ = macChrome;
    // The body is chosen in the constructor, so a change of chrome needs a new panel.
    auto* light = new LightPanel(model_.lock(), *commands_,
                                 macChrome ? LightPanel::Body::sliderList : LightPanel::Body::compactPicker);
    setPanel(EditorTool::light, light);
    // Must follow setPanel(), which sets light_ to null.
    light_ = light;
}

void EditorToolPanels::setSelectedMixerBand(ColorMixerBandID band) {
    if (band == selectedMixerBand_) return;
    selectedMixerBand_ = band;
    emit selectedMixerBandChanged();
}

void EditorToolPanels::setShowLUTManager(bool show) {
    if (show == showLUTManager_) return;
    // Set before the dialog is touched: done() emits finished, which leads through
    // lutManagerFinished() back into this method, and the equal value stops it there. The change
    // is thus signalled once.
    showLUTManager_ = show;
    emit showLUTManagerChanged();
    if (show) {
        presentLUTManager();
    } else if (lutManager_) {
        static_cast<QDialog*>(lutManager_.data())->done(QDialog::Rejected);
    }
}

void EditorToolPanels::presentLUTManager() {
    QWidget* owner = window();
    // The menu command may have opened the library over this window already.
    for (auto* shown : owner->findChildren<LUTLibraryView*>(Qt::FindDirectChildrenOnly))
        if (shown->isVisible()) lutManager_ = shown;
    if (lutManager_) {
        lutManager_->raise();
        lutManager_->activateWindow();
    } else {
        lutManager_ = new LUTLibraryView(LUTStore::shared(), {}, {}, owner);
        // The dialog deletes itself when closed; lutManager_ is a QPointer and turns null with it.
        lutManager_->setAttribute(Qt::WA_DeleteOnClose);
        registerAppearanceRoot(lutManager_);
        lutManager_->setWindowModality(Qt::WindowModal);
        lutManager_->open();
    }
    // A dialog found already open may carry this connection from an earlier showing; the unique
    // connection keeps the slot from running twice for one close.
    connect(lutManager_, &QDialog::finished, this, &EditorToolPanels::lutManagerFinished, Qt::UniqueConnection);
}

void EditorToolPanels::lutManagerFinished() {
    // Cleared first, so that lowering the flag does not call done() on a dialog that is already
    // finishing.
    lutManager_ = nullptr;
    setShowLUTManager(false);
}

void EditorToolPanels::showSelectedTool() {
    const auto model = model_.lock();
    const int index = int(model ? model->selectedTool() : EditorTool::light);
    if (stack_->currentIndex() != index) stack_->setCurrentIndex(index);
}

}  // namespace quill
