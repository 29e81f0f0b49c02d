/*
 * Finds a folder path in bookmark bytes, first from the bookmark decoder and, failing that, by
 * searching the bytes as text. The search decodes the whole buffer in two encodings, runs the same
 * patterns over each text, trims every match and compares the lengths of what is left. Candidates
 * are gathered in a fixed order that settles ties, so reordering the patterns or the decodings can
 * change the result. The one shared state is the pattern table, constant once built.
 */
#include "Library/BookmarkPathRecovery.h"

#include "Library/LibraryPaths.h"
#include "Platform/Bookmark.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <array>

namespace quill {
namespace {

const std::array<QRegularExpression, 6>& pathPatterns() {
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together.
    static const std::array<QRegularExpression, 6> patterns = [] {
        // Spaces and slashes are let through, so "/mnt/My Disk/a" is one match and not three
        // pieces.
        const QString tail = QStringLiteral("[^\"\\n\\r<>|]{2,200}");
        return std::array<QRegularExpression, 6>{
            QRegularExpression(QStringLiteral("/Volumes/") + tail),
            QRegularExpression(QStringLiteral("/Users/") + tail),
            QRegularExpression(QStringLiteral("/media/") + tail),
            QRegularExpression(QStringLiteral("/run/media/") + tail),
            QRegularExpression(QStringLiteral("/mnt/") + tail),
            QRegularExpression(QStringLiteral("/home/") + tail),
        };
    }();
    return patterns;
}

// The index must lie inside the text. A surrogate without its partner is returned as its own
// value, which is neither a letter nor a digit.
char32_t codePointAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

bool endsAPath(char32_t c) {
    return QChar::isLetter(c) || QChar::isDigit(c) || c == U'_' || c == U'-' || c == U'.';
}

// Removes trailing user-perceived characters that cannot end a path.
QString trimmedPath(const QString& match) {
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, match);
    clusters.toEnd();
    qsizetype end = match.size();
    // The end moves back by whole clusters, so no surrogate pair is cut. For "/mnt/disk/ )" the
    // loop drops ")", the space and "/", then stops at "k" and leaves "/mnt/disk".
    while (end > 0) {
        const qsizetype start = clusters.toPreviousBoundary();
        if (start < 0 || endsAPath(codePointAt(match, start))) break;
        end = start;
    }
    return match.left(end);
}

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (clusters.toNextBoundary() >= 0) ++count;
    return count;
}

// The whole buffer as UTF-16 little-endian text; none when it is not such text.
std::optional<QString> decodedUtf16LE(const QByteArray& data) {
    if (data.size() % 2 != 0) return std::nullopt;
    QString text(data.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Unsigned, because a plain char may be signed and a byte from 0x80 up would then spread
        // its sign over the other half. The bytes 0x2F 0x00 give 0x002F, a "/".
        const auto low = static_cast<unsigned char>(data[2 * i]);
        const auto high = static_cast<unsigned char>(data[2 * i + 1]);
        text[i] = QChar(char16_t(low | (high << 8)));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Steps over the second half of a valid pair, so a surrogate that reaches the next branch
        // has no partner.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace

QStringList pathsInText(const QString& text) {
    QStringList paths;
    for (const QRegularExpression& pattern : pathPatterns()) {
        if (!pattern.isValid()) continue;
        for (auto matches = pattern.globalMatch(text); matches.hasNext();) {
            const QString path = trimmedPath(matches.next().captured(0));
            if (path.contains(QLatin1Char('/')) && characterCount(path) > 3) paths.append(path);
        }
    }
    return paths;
}

std::optional<QString> longestDecodedBookmarkPath(const QByteArray& data) {
    QStringList candidates;
    if (QByteArrayView(data).isValidUtf8()) candidates += pathsInText(QString::fromUtf8(data));
    if (const auto text = decodedUtf16LE(data)) candidates += pathsInText(*text);
    std::optional<QString> longest;
    qsizetype longestCount = -1;
    for (const QString& candidate : std::as_const(candidates)) {
        const qsizetype count = characterCount(candidate);
        // Starting from -1 lets the first candidate in, and the strict comparison keeps it on a
        // tie: counts 9, 12, 12 select the second.
        if (count > longestCount) {
            longest = candidate;
            longestCount = count;
        }
    }
    return longest;
}

std::optional<QString> recordedFolderURL(const QByteArray& bookmark) {
    if (const auto recorded = bookmarkRecordedPath(bookmark); recorded && !recorded->isEmpty())
        return standardizedPath(*recorded);
    if (const auto decoded = longestDecodedBookmarkPath(bookmark)) return standardizedPath(*decoded);
    return std::nullopt;
}

}  // namespace quill
