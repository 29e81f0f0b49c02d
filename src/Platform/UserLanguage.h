#pragma once
#include <QString>

// The language code of the user's configured locale, as the environment states it:
// the first non-empty of LANGUAGE (its first colon-separated entry), LC_ALL,
// LC_MESSAGES and LANG, cut before the first '_', '.', '-' or '@' and lower-cased
// ("pt_BR.UTF-8" → "pt", "no" stays "no", "nb_NO" → "nb"). The code is taken as
// written, not normalised through QLocale, which would turn the generic Norwegian
// "no" into "nb". "C", "POSIX", an empty value or one that is not two or three
// ASCII letters gives "" (the caller's default, usually English).
// Reads the environment on every call; any thread.
namespace quill {

QString userLanguageCode();

}  // namespace quill
