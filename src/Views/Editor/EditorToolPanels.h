#pragma once
#include "Model/ColorMixer.h"
#include "Model/EditorTool.h"
#include "Views/LUTLibrary/LUTLibraryView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

// The inspector's panel of the editor's selected tool: a stack with one page per
// EditorTool, switched by selectedToolChanged. The light page is the light panel
// (centred); the colour, inpaint, lens-blur and geometry pages hold their panels
// (leading, spacing 12); the other tools' pages stay empty until their panel is
// given with setPanel().
//
// The panels' shared view state lives here as long as the inspector keeps the
// panels, whatever tool is shown: the colour mixer's band (red at first) and
// showLUTManager (false at first). Raising showLUTManager opens the LUT library
// (LUTLibraryView on the shared LUTStore) window-modal over the panels' window,
// or raises the one already open there; when that sheet closes, however it was
// closed, showLUTManager goes back to false, so the next request opens it again.
// Lowering showLUTManager closes the sheet. The colour mixer shows
// selectedMixerBand and a band chosen there is stored back here.
//
// macChrome (true at first) chooses the light panel's body: the slider list, or
// the compact picker when false; changing it makes a new light panel.
//
// The commands default to EditorModelPanelCommands on the model; tests pass their
// own. Main thread only; the editor is held weakly.
namespace quill {

class EditorPanelCommands;
class EditorViewModel;
class ColorPanel;
class GeometryPanel;
class InpaintPanel;
class LensBlurPanel;
class LightPanel;
class DenoiseSection;
class RestorePanel;
class LooksPanel;

class EditorToolPanels final : public QWidget {
    Q_OBJECT
public:
    EditorToolPanels(std::shared_ptr<EditorViewModel> model, std::shared_ptr<EditorPanelCommands> commands = nullptr,
                     QWidget* parent = nullptr);
    ~EditorToolPanels() override;

    // Puts `panel` (taking it) on the page of `tool`, replacing what was there.
    void setPanel(EditorTool tool, QWidget* panel);
    QWidget* panel(EditorTool tool) const;
    QWidget* currentPanel() const;
    LightPanel* lightPanel() const { return light_; }
    ColorPanel* colorPanel() const { return color_; }
    InpaintPanel* inpaintPanel() const { return inpaint_; }
    LensBlurPanel* lensBlurPanel() const { return lensBlur_; }
    GeometryPanel* geometryPanel() const { return geometry_; }
    EditorPanelCommands& commands() const { return *commands_; }

    // ---- looks and denoise ----
    // The looks page holds the looks panel on the shared LUT library (its manage
    // button raises showLUTManager); the restore page shows the denoise section.
    // Null once setPanel replaced them.
    LooksPanel* looksPanel() const;
    DenoiseSection* denoiseSection() const;
    // The restore page's panel (it holds the denoise section above its Restore button).
    RestorePanel* restorePanel() const;
    bool macChrome() const { return macChrome_; }
    void setMacChrome(bool macChrome);

    ColorMixerBandID selectedMixerBand() const { return selectedMixerBand_; }
    void setSelectedMixerBand(ColorMixerBandID band);
    bool showLUTManager() const { return showLUTManager_; }
    void setShowLUTManager(bool show);
    // The LUT library shown for showLUTManager, else null.
    LUTLibraryView* lutManager() const { return lutManager_; }

    // The onNeedPreferences callback handed to the panels that can ask for the
    // preferences window.
    void setOnNeedPreferences(std::function<void()> callback) { onNeedPreferences_ = std::move(callback); }
    const std::function<void()>& onNeedPreferences() const { return onNeedPreferences_; }

signals:
    void selectedMixerBandChanged();
    void showLUTManagerChanged();

private:
    void showSelectedTool();
    void presentLUTManager();
    void lutManagerFinished();

    std::weak_ptr<EditorViewModel> model_;
    std::shared_ptr<EditorPanelCommands> commands_;
    QStackedWidget* stack_;
    LightPanel* light_ = nullptr;
    ColorPanel* color_ = nullptr;
    InpaintPanel* inpaint_ = nullptr;
    LensBlurPanel* lensBlur_ = nullptr;
    GeometryPanel* geometry_ = nullptr;
    ColorMixerBandID selectedMixerBand_ = ColorMixerBandID::red;
    bool showLUTManager_ = false;
    bool macChrome_ = true;
    QPointer<LUTLibraryView> lutManager_;
    std::function<void()> onNeedPreferences_;
};

}  // namespace quill
