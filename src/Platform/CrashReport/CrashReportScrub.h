#pragma once
#include <QString>
#include <QStringList>

// Takes what could name the user or the user's files out of report text, before
// anything is written to the outbox. The design is an allow-list: only what is known
// to be safe stays (our own message texts and keys, the words of the libraries' and
// the system's error texts, code identifiers, numbers, error codes, a file's
// extension), and every other word becomes "<name>" (CrashReportAllowList.h), so a
// spelling nobody foresaw leaks nothing. The passes before it only keep the shape
// of what they recognise readable ("~/<folder>/<file>" rather than "<name>"s):
//   - the home folder (as given, with or without a trailing "/") becomes "~";
//   - every one of `personalNames` (PersonalNames::all(): names the user typed
//     or brought in), in any case and whatever it holds, becomes "<name>" where
//     it does not run on into a longer word or join "::" (a code identifier:
//     "std" stays in "std::bad_alloc"); a run of separators inside a name
//     (spaces, "_", "-", ".", "+", percent-encoded or not) matches any other
//     run, and its other characters may be percent-encoded;
//   - every URL but a file URL keeps its scheme only: "smb://nas/a/b.jpg" is
//     "smb://<host>/<folder>/<file>";
//   - below a known root (the home folder; another user's "/home/<user>",
//     "/var/home/<user>", "/Users/<user>"; removable media "/media/<user>",
//     "/run/media/<user>"; "/mnt") every component goes: the user's name becomes
//     "<user>", each folder "<folder>", the last component "<file>" (with an
//     extension) or "<name>". Any other absolute path keeps its first folder
//     only ("/srv/photos/ann/x.jpg" is "/srv/<folder>/<folder>/<file>"), except
//     in the system's own folders ("/usr" but "/usr/local", "/lib*", "/bin",
//     "/sbin", "/etc", "/proc", "/sys", "/dev"), which stay as they are
//     ("file:///srv/…" is a path). An unquoted path may hold spaces and
//     brackets: a folder runs to the next "/", the last component to the end
//     of the last word ending in an extension (else to the first space), and a
//     closing bracket the path did not open ends it; a quoted one runs to its quote;
//   - a relative path keeps its first component only ("Photos/<folder>/<file>");
//     two components where the second has no extension ("image/jpeg", "3/4")
//     read as words and stay, unless the path starts with "./" or "../";
//   - anything that looks like an e-mail address becomes "<address>";
//   - elsewhere, a file name becomes "<file>": the last component of a path (the text after
//     a "/" up to a space, quote or bracket) when it ends in a dot and an
//     extension of one letter followed by up to seven letters or digits; a whole
//     quoted name ("..." which may hold "'", or '...' which may hold '"') ending
//     that way, folders included up to the last "/" kept; and a bare word ending in the extension of a photo, sidecar,
//     mask, LUT or model file.
//   - last, every word the allow-list does not know becomes "<name>".
// Our own texts come back unchanged ("std::bad_alloc", "3.5",
// "org.quillmarrow.Quillmarrow.Inpaint", "Memory pressure: purged ML caches" stay).
// Threads: any.
namespace quill {

QString scrubPersonalData(const QString& text, const QString& homePath, const QStringList& personalNames = {});

}  // namespace quill
