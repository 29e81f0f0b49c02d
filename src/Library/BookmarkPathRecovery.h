#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The last known place of a folder whose bookmark no longer resolves (a disk
// that is not connected, a volume that is not mounted), so that the library can
// keep showing it as an offline root under that path.
//
// recordedFolderURL(data): the path the bookmark recorded (Platform/Bookmark's
// bookmarkRecordedPath) when it has a non-empty one; otherwise, for bytes it
// cannot decode (a foreign or damaged bookmark), longestDecodedBookmarkPath;
// standardized; none when neither gives a path.
//
// longestDecodedBookmarkPath(data): bookmark bytes embed their target path as
// text. The candidates are pathsInText of the bytes decoded as UTF-8 (only when
// the whole buffer is valid UTF-8), followed by pathsInText of the bytes decoded
// as UTF-16 little-endian (only when the whole buffer is: an even byte count and
// no unpaired surrogate). The result is the longest candidate counted in
// user-perceived characters (grapheme clusters); on a tie the earliest one, so
// UTF-8 beats UTF-16 and an earlier match a later one. None without candidates.
//
// pathsInText(text): the matches, left to right, of each pattern in turn:
// "/Volumes/" and "/Users/" (the two places a path is recorded under by the
// bookmarks of the desktop where libraries were first kept), then this
// platform's mount and home places "/media/", "/run/media/", "/mnt/" and
// "/home/", each followed by 2 to 200 characters (greedy) other than '"', line
// feed, carriage return, '<', '>' and '|'. From each match trailing characters
// are removed, one user-perceived character at a time, while the last one is
// neither a letter nor a digit nor one of "_", "-", "." (a character counts by
// its first code point, so a letter with a combining accent stays whole); the
// rest is kept when it contains "/" and is more than 3 characters long.
//
// Pure functions; any thread; no failures (no path gives none or an empty list).
namespace quill {

QStringList pathsInText(const QString& text);
std::optional<QString> longestDecodedBookmarkPath(const QByteArray& data);
std::optional<QString> recordedFolderURL(const QByteArray& bookmark);

}  // namespace quill
