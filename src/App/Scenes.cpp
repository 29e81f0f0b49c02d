/*
 * Maps a scene identifier to its window size and localised title by comparing strings; an unknown
 * identifier gets the main window's size and an empty title.
 */
#include "App/Scenes.h"

#include "Platform/AppInfo.h"
#include "Platform/L10n.h"

namespace quill::Scenes {

QSize defaultSize(const QString& scene) {
    if (scene == QLatin1String(kPreferences)) return {520, 420};
    if (scene == QLatin1String(kHelp) || scene == QLatin1String(kLicenses)) return {720, 820};
    return {1440, 900};
}

QString title(const QString& scene) {
    if (scene == QLatin1String(kPreferences)) return L10n::text("preferences.title");
    // Only the help title goes through branded(); the other two are used as looked up.
    if (scene == QLatin1String(kHelp)) return branded(L10n::text("help.windowTitle"));
    if (scene == QLatin1String(kLicenses)) return L10n::text("licenses.windowTitle");
    return {};
}

QString branded(const QString& text) { return AppInfo::branded(text); }

}  // namespace quill::Scenes
