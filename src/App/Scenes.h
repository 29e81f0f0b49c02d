#pragma once
#include <QSize>
#include <QString>

// The application's four scenes: the group of main windows (any number, shown as
// tabs of main-window frames) and three single windows, each made once.
//
//   scene                      identifier                  title key              default size
//   main windows               "quillmarrow-main"          (set by the chrome)    1440 × 900
//   preferences                "quillmarrow-preferences"   "preferences.title"    520 × 420
//   help                       "quillmarrow-help"          "help.windowTitle"     720 × 820
//   open-source notices        "quillmarrow-licenses"      "licenses.windowTitle" 720 × 820
//
// Main windows carry the tabbing identifier "quillmarrow.main"; nothing else does,
// which is how the shell tells them from every other window. Titles are looked up
// in the current language each time a window is made or retitled. Main thread.
namespace quill::Scenes {

inline constexpr char kMain[] = "quillmarrow-main";
inline constexpr char kPreferences[] = "quillmarrow-preferences";
inline constexpr char kHelp[] = "quillmarrow-help";
inline constexpr char kLicenses[] = "quillmarrow-licenses";

inline constexpr char kMainTabbingIdentifier[] = "quillmarrow.main";
// The widget property that holds a window's tabbing identifier.
inline constexpr char kTabbingIdentifierProperty[] = "quillmarrow.tabbingIdentifier";

QSize defaultSize(const QString& scene);
// The localised title of a single window ("" for the main scene and unknown ones).
QString title(const QString& scene);

// `text` with every "ORVENA" replaced by the display name "Quill Marrow".
QString branded(const QString& text);

}  // namespace quill::Scenes
