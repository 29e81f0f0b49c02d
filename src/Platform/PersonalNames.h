#pragma once
#include <QString>
#include <QStringList>

// The names the user typed or brought in (batch profile names, LUT titles and the
// names of imported LUT files), which crash reports leave out wherever they
// appear, whatever their spelling: quotes, spaces, no extension.
//
// remember() keeps a name for the life of the process (never on disk), trimmed;
// names shorter than kMinLength characters are not kept (they would match inside
// ordinary words); every longer one is, however many. all() is the list, longest
// first, so a name that holds another is matched whole. Threads: any.
namespace quill::PersonalNames {

inline constexpr qsizetype kMinLength = 3;

void remember(const QString& name);
QStringList all();

// Forgets every name (tests only).
void forgetAllForTesting();

}  // namespace quill::PersonalNames
