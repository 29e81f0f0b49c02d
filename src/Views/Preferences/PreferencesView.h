#pragma once
#include "Inpainting/OptionalMLModelsController.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;

// The content of the preferences window. Every choice is written at once; there is
// no apply or cancel step. Top to bottom, in a scrolling column with margins of 12
// at the sides and 8 at the bottom, at least 500 × 360:
//   1. "preferences.appearance": three exclusive checkable buttons, System, Light,
//      Dark (AppearancePreference titles; the group's own label is hidden; the
//      chosen one filled with the accent at 0.18 and outlined in it), bound
//      to "quillmarrow.appearance.v1": an unknown stored value shows System;
//      choosing one stores its raw value, and every window follows at once.
//   2. "preferences.aiBakeCache": a combo box labelled "preferences.aiBakeCacheSize"
//      with one item per AIBakeDiskCache::kSizeChoicesMB ("%1 MB",
//      L10n::preferencesAiBakeCacheSizeMB), bound to "quillmarrow.aiBakeCacheMaxMB.v1"
//      (default 100): a stored value that is none of them shows no item (index −1)
//      until the user picks one; then the button "preferences.aiBakeCacheClear",
//      which empties the AI result cache at once (AIBakeDiskCache::clearAll, on the
//      main thread), without confirmation or message.
//   3. The optional models (OptionalMLModelsView) with the given hooks.
// The view follows changes of either setting made elsewhere (another window, another
// running copy). Child object names for tests: "appearance:<raw value>",
// "aiBakeCacheSize", "aiBakeCacheClear", "optionalModels". Main thread.
namespace quill {

class PreferencesView final : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(OptionalMLModelsController::Hooks hooks = {},
                             OptionalMLModelsController::Installer installer = {}, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applySegmentStyle();

    QButtonGroup* appearance_ = nullptr;
    QComboBox* cacheSize_ = nullptr;
};

}  // namespace quill
