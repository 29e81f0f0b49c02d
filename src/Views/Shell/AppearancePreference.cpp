/*
 * Maps the appearance preference to its stored text, title and colour scheme, and applies it to a
 * widget tree through the root's palette. A registered root gets the stored preference at once and
 * again whenever that setting changes. Child widgets follow by Qt's palette inheritance.
 */
#include "Views/Shell/AppearancePreference.h"

#include "Platform/L10n.h"
#include "Platform/UserDefaults.h"
#include "Views/Shell/AppTheme.h"

#include <QApplication>
#include <QWidget>

namespace quill {

QString rawValue(AppearancePreference preference) {
    switch (preference) {
    case AppearancePreference::Light: return QStringLiteral("light");
    case AppearancePreference::Dark: return QStringLiteral("dark");
    case AppearancePreference::System: break;
    }
    // Placed after the switch so that a value outside the enum also reads as "system".
    return QStringLiteral("system");
}

// Searches through rawValue, so both directions share one spelling. Unrecognised text falls back
// to System.
AppearancePreference appearanceFromRaw(const QString& raw) {
    for (AppearancePreference p : kAllAppearancePreferences)
        if (rawValue(p) == raw) return p;
    return AppearancePreference::System;
}

QString title(AppearancePreference preference) {
    return L10n::text(QStringLiteral("preferences.") + rawValue(preference));
}

std::optional<ColorScheme> colorScheme(AppearancePreference preference) {
    switch (preference) {
    case AppearancePreference::Light: return ColorScheme::Light;
    case AppearancePreference::Dark: return ColorScheme::Dark;
    case AppearancePreference::System: break;
    }
    // No scheme means the platform decides; applyAppearance branches on this.
    return std::nullopt;
}

AppearancePreference storedAppearance() {
    return appearanceFromRaw(UserDefaults::standard().string(QString::fromLatin1(kAppearanceKey)).value_or(QString()));
}

void applyAppearance(QWidget* root, AppearancePreference preference) {
    if (!root) return;
    const auto scheme = colorScheme(preference);
    if (scheme) {
        root->setPalette(AppTheme::palette(*scheme == ColorScheme::Dark));
        return;
    }
    // A palette with only the selection colours set inherits everything else from
    // the platform again; selections keep the accent of the platform's variant.
    const QColor accent = AppTheme::accent().resolve(QApplication::palette());
    QPalette system;
    // All three groups are set, so selections look alike in active, inactive and disabled widgets.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        system.setColor(group, QPalette::Highlight, accent);
        system.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
        system.setColor(group, QPalette::Link, accent);
    }
    root->setPalette(system);
}

void registerAppearanceRoot(QWidget* root) {
    if (!root) return;
    applyAppearance(root, storedAppearance());
    // With root as the context object, Qt drops the connection when root is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, root, [root](const QString& key) {
        if (key == QLatin1String(kAppearanceKey)) applyAppearance(root, storedAppearance());
    });
}

}  // namespace quill
