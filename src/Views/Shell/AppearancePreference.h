#pragma once
#include <QString>

#include <array>
#include <optional>

class QWidget;

// The user's appearance setting: follow the system, or force light or dark.
// Stored as its raw value ("system", "light", "dark") under
// "quillmarrow.appearance.v1"; a stored value that is not exactly one of them
// (other letter case, another word, empty) reads as `System`.
namespace quill {

enum class AppearancePreference { System, Light, Dark };
enum class ColorScheme { Light, Dark };

inline constexpr std::array kAllAppearancePreferences{AppearancePreference::System, AppearancePreference::Light,
                                                      AppearancePreference::Dark};
inline constexpr char kAppearanceKey[] = "quillmarrow.appearance.v1";

QString rawValue(AppearancePreference preference);
AppearancePreference appearanceFromRaw(const QString& raw);
// The localised title ("preferences.system", ...).
QString title(AppearancePreference preference);
// Light or dark; nullopt follows the system.
std::optional<ColorScheme> colorScheme(AppearancePreference preference);
// The stored setting; "system" when absent.
AppearancePreference storedAppearance();

// Gives `root` and its children the palette of the preference: `Light` and `Dark`
// set the AppTheme palette of that variant (Highlight = accent, disabled text =
// textSecondary); `System` gives back the platform palette with the accent (of the
// platform's variant) as Highlight and Link. Main thread.
void applyAppearance(QWidget* root, AppearancePreference preference);
// Applies the stored setting to `root` now and again whenever the setting changes,
// until `root` is destroyed. Windows that read the setting only when presented
// call applyAppearance(root, storedAppearance()) instead. Main thread.
void registerAppearanceRoot(QWidget* root);

}  // namespace quill
