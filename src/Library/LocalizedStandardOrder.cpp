#include "Library/LocalizedStandardOrder.h"

#include <QCollator>
#include <QLocale>

namespace quill {
namespace {

QCollator& collator() {
    thread_local QCollator c = [] {
        // Qt compares plain code units under the C locale (no numeric runs, no
        // sort keys); the root collation that English uses stands in for it.
        QLocale locale;
        if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
        QCollator made{locale};
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        made.setIgnorePunctuation(false);
        return made;
    }();
    return c;
}

}  // namespace

int localizedStandardCompare(const QString& a, const QString& b) {
    return collator().compare(a, b);
}

QCollatorSortKey localizedStandardSortKey(const QString& name) {
    return collator().sortKey(name);
}

QString foldedForSearch(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        kept.append(c);
    }
    return kept.toCaseFolded();
}

}  // namespace quill
