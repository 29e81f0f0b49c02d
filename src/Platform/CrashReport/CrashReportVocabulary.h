#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>

// The words a crash report may keep as they stand: the words of our own texts and
// of what the program and its libraries write into a report, none of which names
// a person, a place or a file.
//   - the words of the English localisation tables' texts and the parts of their
//     keys ("status.saveFailed": "status", "save", "failed");
//   - the words of the program's own report texts, tags and extras ("Memory
//     pressure: purged ML caches", "inpaint.compute_units"), of the error texts of
//     the C and C++ libraries and of the libraries the program uses (the system's
//     error texts and their names, "No such file or directory", "ENOENT", whatever
//     the locale), signal names, the system's own folders, URL schemes and units;
//   - common English words that such texts are made of ("which", "is", "out").
// A word is looked up case-folded and in compatibility form (NFKC: "ＥＲＲＯＲ"
// is "error"). Nothing here is a person's name as such; a name that is also one of
// these words ("Grace" is not, "Mark" is not) stays, which PersonalNames covers for
// the names the user gave.
//
// Built on first use, once the built-in tables are there; threads: any.
namespace quill {

bool isKnownReportWord(QStringView word);

// The parts a word is looked up by: split at "_" and where letters meet digits or a
// lower-case letter meets a capital ("libQt6Core": "lib", "Qt", "6", "Core";
// "XMLParser": "XML", "Parser"; "x86_64": "x", "86", "64"). Each part as written.
QStringList reportWordParts(QStringView word);

}  // namespace quill
