#pragma once
#include <QString>

// The last pass of the crash-report scrub (CrashReportScrub.h), and the one its
// safety rests on: of what the earlier passes leave, only what is known to be safe
// stays, and every other word becomes "<name>". So a spelling no earlier pass
// foresaw (a drive letter's path, a host name, a name in a script written without
// spaces, accents as separate marks, full-width letters, a name glued to digits, a
// percent-encoded name) still leaves nothing of itself.
//
// A word is a run of letters, digits, marks, "_" and percent-encoded bytes ("%C3").
// It stays when it is
//   - a known report word (CrashReportVocabulary.h), every one of its parts
//     ("error_domain", "libQt6Core"), with at most one single letter among them
//     ("x86_64", "v2"; not "7F3K2Q");
//   - a number, a hexadecimal number after "0x" or one of twelve digits or more
//     (an address, a build id), or an error code ("-215" is "-" and a number);
//   - a code identifier: next to "::" or "->" ("std::bad_alloc",
//     "MacWorkspaceModel::~MacWorkspaceModel()", "this->size()"), starting with "_"
//     ("__n", "_M_range_check"), or lower camel case ("computeUnits");
//   - a file's extension: a photo's, sidecar's, mask's, LUT's, model's or a log's
//     after a word and a "." ("<file>.json");
//   - a placeholder an earlier pass wrote ("<name>", "<file>", "<folder>", "<user>",
//     "<host>", "<address>"), or a part of a path in the system's own folders
//     ("/usr" but "/usr/local", "/lib*", "/bin", "/sbin", "/etc", "/proc", "/sys",
//     "/dev"), which holds nothing of the user's.
// A percent-encoded word is judged by what it decodes to. Everything between words
// (white space, punctuation, symbols) stays as it is. Threads: any.
namespace quill {

QString keepOnlyKnownWords(const QString& text);

}  // namespace quill
