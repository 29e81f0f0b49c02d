/*
 * Gathers the localisation keys that a widget tree would show raw because their lookup gave back
 * the key itself. Each widget's texts are read, then filtered by shape and by lookup. Visibility
 * is not checked, so texts of hidden widgets count too.
 */
#include "ShownKeys.h"

#include "Platform/L10n.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

namespace quill::test {

namespace {

// A key: dotted lower-camel words ("batch.title", "exportScale.keepProportions").
bool isUnresolvedKey(const QString& text) {
    static const QRegularExpression key(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[A-Za-z0-9_]+)+$"));
    // The shape test keeps plain words out: "Cancel" has no dot, so it never counts, though its
    // lookup may return it unchanged.
    return key.match(text).hasMatch() && L10n::text(text) == text;
}

QStringList shownTexts(const QWidget& widget) {
    QStringList texts{widget.windowTitle(), widget.toolTip(), widget.accessibleName()};
    if (auto* label = qobject_cast<const QLabel*>(&widget)) texts << label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) texts << button->text();
    if (auto* field = qobject_cast<const QLineEdit*>(&widget)) texts << field->placeholderText();
    if (auto* picker = qobject_cast<const QComboBox*>(&widget))
        for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
    return texts;
}

}  // namespace

QStringList shownLookupKeys(const QWidget& root) {
    QStringList keys;
    QList<const QWidget*> widgets{&root};
    // findChildren descends through all levels but leaves out the root, which therefore starts the
    // list.
    for (const QWidget* child : root.findChildren<QWidget*>()) widgets << child;
    for (const QWidget* widget : widgets)
        for (const QString& text : shownTexts(*widget))
            if (isUnresolvedKey(text) && !keys.contains(text)) keys << text;
    return keys;
}

}  // namespace quill::test
