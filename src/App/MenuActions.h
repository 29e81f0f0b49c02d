#pragma once
#include "Platform/L10n.h"

#include <QAction>
#include <QKeySequence>
#include <QString>

#include <array>
#include <cstddef>

// The actions of one set of menu commands: one for each value of an enumeration
// `Item` that ends in `count`, each titled by a localisation key and working
// application-wide (Qt::ApplicationShortcut). Main thread.
namespace quill {

// A localised text as a menu item's or menu's title: "&" is text, not a mnemonic marker.
inline QString menuItemText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

template <typename Item>
class MenuActions {
public:
    QAction* operator[](Item item) const { return actions_[std::size_t(item)]; }

    // The action of `item`, owned by `owner`; choosing it calls `run` (a slot of
    // `owner` or a function). An empty `shortcut` gives none.
    template <typename Owner, typename Run>
    QAction* make(Owner* owner, Item item, const char* titleKey, const QKeySequence& shortcut, Run run) {
        auto* action = new QAction(owner);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(action, &QAction::triggered, owner, run);
        actions_[std::size_t(item)] = action;
        titleKeys_[std::size_t(item)] = titleKey;
        return action;
    }

    // The title is looked up on the next retitle().
    void setTitleKey(Item item, const char* titleKey) { titleKeys_[std::size_t(item)] = titleKey; }
    // Looks every title up again.
    void retitle() const {
        for (std::size_t i = 0; i < actions_.size(); ++i) actions_[i]->setText(menuItemText(L10n::text(titleKeys_[i])));
    }

private:
    std::array<QAction*, std::size_t(Item::count)> actions_{};
    std::array<const char*, std::size_t(Item::count)> titleKeys_{};
};

}  // namespace quill
