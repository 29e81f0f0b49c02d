/*
 * Derives a short language code from the locale variables of the environment, with languageOf()
 * cutting and checking the one value that userLanguageCode() picks.
 */
#include "Platform/UserLanguage.h"

#include <QByteArrayAlgorithms>
#include <QtGlobal>

namespace quill {
namespace {

QString languageOf(const QString& value) {
    qsizetype end = 0;
    while (end < value.size() && value[end] != u'_' && value[end] != u'.' && value[end] != u'-' && value[end] != u'@')
        ++end;
    const QString code = value.left(end).toLower();
    if (code.size() < 2 || code.size() > 3) return {};
    for (QChar c : code)
        if (c < u'a' || c > u'z') return {};
    return code;
}

}  // namespace

QString userLanguageCode() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = qEnvironmentVariable(name);
        if (qstrcmp(name, "LANGUAGE") == 0) value = value.section(u':', 0, 0);  // a list of languages
        if (value.isEmpty()) continue;
        // The first non-empty value decides even when it yields nothing: with LC_ALL=C, LANG is
        // not consulted.
        return languageOf(value);
    }
    return {};
}

}  // namespace quill
