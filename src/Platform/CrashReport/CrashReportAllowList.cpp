/*
 * Walks a text once from left to right and rebuilds it, copying system paths and separators and
 * putting a placeholder wherever a word passes none of the tests. The path spans are found
 * beforehand and take precedence over the word tests. Each word is then judged by staysAsItIs,
 * first by its form and its neighbours in the text, then by the vocabulary. The helpers take the
 * whole text with a start and an end, because a word's surroundings can decide whether it stays.
 */
#include "Platform/CrashReport/CrashReportAllowList.h"

#include "Platform/CrashReport/CrashReportVocabulary.h"
#include "Platform/SupportedImageExtensions.h"

#include <QRegularExpression>
#include <QUrl>

#include <vector>

namespace quill {
namespace {

bool isHexDigit(QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// A "%" and two hexadecimal digits at `at`.
bool isPercentByte(const QString& text, qsizetype at) {
    // The bound guarantees that both digits exist before they are read, so a "%" near the end of
    // the text is no encoded byte.
    return at + 2 < text.size() && text[at] == u'%' && isHexDigit(text[at + 1]) && isHexDigit(text[at + 2]);
}

bool isReportWordCharacter(QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; }

// Where the word that starts at `at` ends.
qsizetype endOfWord(const QString& text, qsizetype at) {
    // The result lies beyond `at` only if a word character or an encoded byte stands there;
    // keepOnlyKnownWords makes sure of that first, or its loop would not advance.
    while (at < text.size()) {
        if (isReportWordCharacter(text[at])) ++at;
        else if (isPercentByte(text, at)) at += 3;
        else break;
    }
    return at;
}

bool isNumber(QStringView word) {
    for (const QChar c : word)
        if (!c.isDigit()) return false;
    return true;
}

// "0x7ffd2a", or twelve hexadecimal digits or more with a decimal one among them.
bool isHexNumber(QStringView word) {
    QStringView digits = word;
    const bool prefixed = word.size() > 2 && word[0] == u'0' && (word[1] == u'x' || word[1] == u'X');
    if (prefixed) digits = word.mid(2);
    bool decimal = false;
    for (const QChar c : digits) {
        if (!isHexDigit(c)) return false;
        decimal = decimal || c.isDigit();
    }
    // Without the prefix, length and a decimal digit are both required: "deadbeef1234" passes with
    // twelve characters, "deadbeef12" is too short, and twelve letters from a to f could be an
    // ordinary word.
    return prefixed || (digits.size() >= 12 && decimal);
}

// Lower camel case in ASCII ("computeUnits", "modelLoad"): an identifier of ours.
bool isLowerCamelCase(QStringView word) {
    if (word.isEmpty() || !(word[0] >= u'a' && word[0] <= u'z')) return false;
    bool hump = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word[i];
        if (c.unicode() >= 128 || !(c.isLetterOrNumber() || c == u'_')) return false;
        // A hump is an upper-case letter right after a lower-case one, as the "U" in
        // "computeUnits"; "computeunits" has none and is left to the other tests.
        hump = hump || (i > 0 && c.isUpper() && word[i - 1].isLower());
    }
    return hump;
}

bool isCodeIdentifier(const QString& text, qsizetype start, qsizetype end) {
    const QStringView before = QStringView(text).left(start), after = QStringView(text).mid(end);
    // In "std::bad_alloc" the first word passes by what follows it and the second by what precedes
    // it. The "::~" form is needed because a destructor's tilde stands between the colons and the
    // name.
    return before.endsWith(u"::") || before.endsWith(u"::~") || before.endsWith(u"->") || after.startsWith(u"::") ||
           after.startsWith(u"->") || text[start] == u'_' || isLowerCamelCase(QStringView(text).mid(start, end - start));
}

bool isFileExtension(const QString& text, qsizetype start, qsizetype end) {
    if (start < 2 || text[start - 1] != u'.' || !(isReportWordCharacter(text[start - 2]) || text[start - 2] == u'>'))
        return false;
    static const QStringList others = {QStringLiteral("json"), QStringLiteral("msk"), QStringLiteral("cube"),
                                       QStringLiteral("onnx"), QStringLiteral("zip"), QStringLiteral("txt"),
                                       QStringLiteral("log")};
    const QStringView extension = QStringView(text).mid(start, end - start);
    return isPhotoFileExtension(extension) || others.contains(extension.toString(), Qt::CaseInsensitive);
}

// Every part a known report word or a number, at most one of them a single letter.
bool isKnownWord(QStringView word) {
    // The count runs over the whole word, so a code that splits into several single letters is
    // refused even though one letter alone may pass. A single letter outside ASCII must be in the
    // vocabulary.
    int singleLetters = 0;
    for (const QString& part : reportWordParts(word)) {
        if (isNumber(part)) continue;
        if (part.size() == 1 && part[0].unicode() < 128) {
            if (++singleLetters > 1) return false;
            continue;
        }
        if (!isKnownReportWord(part)) return false;
    }
    return true;
}

// A percent-encoded word by what it decodes to: each of its words known.
bool isKnownEncodedWord(QStringView word) {
    // Decoding can bring out separators, so the result is split into words again: "error%20file"
    // stays only if both "error" and "file" pass. One unknown word rejects the whole encoded run,
    // while "%20" alone holds no word and stays.
    const QString decoded = QUrl::fromPercentEncoding(word.toUtf8());
    for (qsizetype at = 0; at < decoded.size();) {
        if (!isReportWordCharacter(decoded[at])) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < decoded.size() && isReportWordCharacter(decoded[end])) ++end;
        const QStringView inner = QStringView(decoded).mid(at, end - at);
        if (!isNumber(inner) && !isKnownWord(inner)) return false;
        at = end;
    }
    return true;
}

bool isPlaceholder(const QString& text, qsizetype start, qsizetype end) {
    static const QStringList placeholders = {QStringLiteral("name"),   QStringLiteral("file"),
                                             QStringLiteral("folder"), QStringLiteral("user"),
                                             QStringLiteral("host"),   QStringLiteral("address")};
    // The bounds come first, since the brackets are read from just outside the word.
    return start > 0 && end < text.size() && text[start - 1] == u'<' && text[end] == u'>' &&
           placeholders.contains(text.mid(start, end - start));
}

bool staysAsItIs(const QString& text, qsizetype start, qsizetype end) {
    const QStringView word = QStringView(text).mid(start, end - start);
    if (isPlaceholder(text, start, end) || isNumber(word) || isHexNumber(word)) return true;
    if (isCodeIdentifier(text, start, end) || isFileExtension(text, start, end)) return true;
    // The raw form of an encoded word is never looked up in the vocabulary, only what it decodes
    // to.
    if (word.contains(u'%')) return isKnownEncodedWord(word);
    return isKnownWord(word);
}

// The spans of paths in the system's own folders, [start, end) each.
std::vector<std::pair<qsizetype, qsizetype>> systemPaths(const QString& text) {
    // The lookbehind stops a match inside a longer path, so "/home/usr/x" does not count from
    // "/usr" on. The lookahead demands that the folder name ends there, so "/library" is not taken
    // for "/lib". A match runs to the next white space, quote or bracket.
    static const QRegularExpression path(QStringLiteral(
        "(?<![\\w~.-])/(?:usr(?!/local\\b)|lib|lib32|lib64|libx32|bin|sbin|proc|sys|dev|etc)(?=/|$|[\\s\"'<>:;,)\\]}])"
        "[^\\s\"'<>()\\[\\]{}]*"));
    // Matches come in text order and do not overlap; keepOnlyKnownWords relies on this to pass
    // through the spans with a single iterator.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (auto it = path.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        spans.emplace_back(match.capturedStart(), match.capturedEnd());
    }
    return spans;
}

}  // namespace

QString keepOnlyKnownWords(const QString& text) {
    const auto spans = systemPaths(text);
    auto span = spans.begin();
    QString out;
    out.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        while (span != spans.end() && span->second <= at) ++span;
        // A span is copied whole before any word is examined, so the parts of a system path need
        // not be in the vocabulary.
        if (span != spans.end() && span->first <= at) {
            out += QStringView(text).mid(at, span->second - at);
            at = span->second;
            continue;
        }
        if (!isReportWordCharacter(text[at]) && !isPercentByte(text, at)) {
            out += text[at++];
            continue;
        }
        const qsizetype end = endOfWord(text, at);
        if (staysAsItIs(text, at, end)) out += QStringView(text).mid(at, end - at);
        else out += QStringLiteral("<name>");
        at = end;
    }
    return out;
}

}  // namespace quill
