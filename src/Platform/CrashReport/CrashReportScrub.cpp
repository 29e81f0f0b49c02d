#include "Platform/CrashReport/CrashReportScrub.h"

#include "Platform/CrashReport/CrashReportAllowList.h"
#include "Platform/SupportedImageExtensions.h"

#include <QRegularExpression>

#include <functional>

namespace quill {
namespace {

constexpr QLatin1StringView kFile("<file>");
constexpr QLatin1StringView kName("<name>");

bool isUserFileExtension(QStringView extension) {
    static const QStringList others = {QStringLiteral("json"), QStringLiteral("msk"), QStringLiteral("cube"),
                                       QStringLiteral("onnx"), QStringLiteral("zip")};
    return isPhotoFileExtension(extension) || others.contains(extension.toString(), Qt::CaseInsensitive);
}

QString replaceHome(QString text, QString home) {
    while (home.size() > 1 && home.endsWith(u'/')) home.chop(1);
    if (home.size() <= 1) return text;  // "/" or nothing: no home to hide
    // The home folder as a whole path component only ("/home/ann" in "/home/anna" stays).
    const QRegularExpression pattern(QRegularExpression::escape(home) + QStringLiteral("(?=$|[/\\s\"'<>:;,)\\]}])"));
    return text.replace(pattern, QStringLiteral("~"));
}

// Characters that end a path written into a message, whatever else it holds.
bool endsPath(QChar c) {
    return c == u'\n' || c == u'\r' || c == u'\t' || c == u'"' || c == u'\'' || c == u'<' || c == u'>';
}

bool opensBracket(QChar c) { return c == u'(' || c == u'[' || c == u'{'; }
bool closesBracket(QChar c) { return c == u')' || c == u']' || c == u'}'; }

// Where the unquoted path component that starts at `from` ends: at the next "/",
// at a character that ends any path, or at a closing bracket that the component
// did not open ("(/opt/x)" ends at its ")", "IMG 0001 (Ann).jpg" holds its pair).
qsizetype endOfComponent(const QString& text, qsizetype from, qsizetype end) {
    int depth = 0;
    qsizetype at = from;
    for (; at < end && text[at] != u'/' && !endsPath(text[at]); ++at) {
        if (opensBracket(text[at])) ++depth;
        else if (closesBracket(text[at]) && depth-- == 0) break;
    }
    return at;
}

// Where the last component of an unquoted path that starts at `from` ends: at the
// end of the last word ending in an extension before the path's end, else at the
// first white space.
qsizetype endOfLastComponent(const QString& text, qsizetype from) {
    const qsizetype stop = endOfComponent(text, from, text.size());
    static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z][A-Za-z0-9]{0,7}(?=[\\s,;:]|$)"));
    qsizetype end = -1;
    for (auto it = extension.globalMatch(QStringView(text).mid(from, stop - from)); it.hasNext();)
        end = from + it.next().capturedEnd();
    if (end >= 0) return end;
    qsizetype space = from;
    while (space < stop && !text[space].isSpace() && text[space] != u',' && text[space] != u';' &&
           !opensBracket(text[space]) && !closesBracket(text[space]))
        ++space;
    // A trailing ":" or "." is the message's, not the name's.
    while (space > from && (text[space - 1] == u':' || text[space - 1] == u'.')) --space;
    return space;
}

// Rewrites `text` match by match: `rewrite` is handed each match that starts
// past what was already rewritten, appends what takes its place to `out` and
// returns where the text it replaced ends, or -1 to leave the match as it is.
using Rewrite = std::function<qsizetype(const QRegularExpressionMatch& match, QString& out)>;
QString rewriteMatches(const QString& text, const QRegularExpression& pattern, const Rewrite& rewrite) {
    QString out;
    qsizetype copied = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < copied) continue;
        QString replacement;
        const qsizetype end = rewrite(match, replacement);
        if (end < 0) continue;
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        out += replacement;
        copied = end;
    }
    if (copied == 0) return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The last component of a path, from the "/" at `at` to `last`, as "/<file>"
// (with an extension) or "/<name>"; a "/" alone stays. Returns where it ended.
qsizetype scrubLastComponent(const QString& text, qsizetype at, qsizetype last, QString& out) {
    if (last <= at + 1) return at;
    static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z][A-Za-z0-9]{0,7}$"));
    const bool file = extension.match(QStringView(text).mid(at + 1, last - at - 1)).hasMatch();
    out += file ? QStringLiteral("/<file>") : QStringLiteral("/<name>");
    return last;
}

// The components below a known root, from `at` (a "/" or the end), as
// "/<folder>" and a last "/<file>" (with an extension) or "/<name>"; `quoted`
// when the path runs to `end` whatever it holds. Returns where the path ended.
qsizetype scrubBelowRoot(const QString& text, qsizetype at, qsizetype end, bool quoted, QString& out) {
    while (at < end && text[at] == u'/') {
        qsizetype next = at + 1;
        if (quoted) {
            while (next < end && text[next] != u'/') ++next;
        } else {
            next = endOfComponent(text, next, end);
        }
        const bool folder = next < end && text[next] == u'/' && next > at + 1 && !text[next - 1].isSpace();
        if (folder) {
            out += QStringLiteral("/<folder>");
            at = next;
            continue;
        }
        return scrubLastComponent(text, at, quoted ? end : endOfLastComponent(text, at + 1), out);
    }
    return at;
}

// Absolute paths: below a known root (the home folder, already "~"; another
// user's home; removable media and mounts) the user's name and every component
// go; below any other first folder every component goes, except in the folders
// the system's packages own (not "/usr/local"). A "/" right after "://" starts
// a URL's host, not a path.
QString scrubRootedPaths(const QString& text) {
    static const QRegularExpression root(QStringLiteral(
        "(?<![\\w~.-])(?:(?:(~)(?=/)|(/run/media|/media|/home|/Users|/var/home)/[^/\\s\"'<>()\\[\\]{}]+|(/mnt))"
        "(?=/|$|[\\s\"'<>:;,)\\]}])"
        "|(?<!:/)(/(?!(?:usr(?!/local\\b)|lib|lib32|lib64|libx32|bin|sbin|proc|sys|dev|etc)(?=/|$|[\\s\"'<>:;,)\\]}]))"
        "[^/\\s\"'<>()\\[\\]{}]+)(?=/[^/\\s\"'<>()\\[\\]{}]))"));
    return rewriteMatches(text, root, [&](const QRegularExpressionMatch& match, QString& out) {
        if (match.capturedLength(1) > 0) out += QStringLiteral("~");
        else if (match.capturedLength(2) > 0) out += match.captured(2) + QStringLiteral("/<user>");
        else if (match.capturedLength(3) > 0) out += match.captured(3);
        else out += match.captured(4);
        // A quoted path runs to its closing quote.
        const qsizetype start = match.capturedStart();
        const QChar before = start > 0 ? text[start - 1] : QChar();
        qsizetype end = text.size();
        const bool quoted = before == u'"' || before == u'\'';
        if (quoted) {
            end = text.indexOf(before, match.capturedEnd());
            if (end < 0) end = text.size();
        }
        return scrubBelowRoot(text, match.capturedEnd(), end, quoted, out);
    });
}

// URLs other than file URLs: the scheme stays, the host becomes "<host>" and the
// path's components go as below a known root ("smb://nas/Family/x.jpg" is
// "smb://<host>/<folder>/<file>"). A file URL is a path and is left to the path rules.
QString scrubUrls(const QString& text) {
    static const QRegularExpression url(
        QStringLiteral("(?<![A-Za-z0-9+.-])([A-Za-z][A-Za-z0-9+.-]*)://([^/\\s\"'<>()\\[\\]{}]*)"));
    return rewriteMatches(text, url, [&](const QRegularExpressionMatch& match, QString& out) -> qsizetype {
        if (match.captured(1).compare(u"file", Qt::CaseInsensitive) == 0) return -1;
        out += match.captured(1) + QStringLiteral("://");
        if (match.capturedLength(2) > 0) out += QStringLiteral("<host>");
        return scrubBelowRoot(text, match.capturedEnd(), text.size(), false, out);
    });
}

// Relative paths ("Photos/Grandma/IMG_1.jpg", "./x/y"): the first component stays
// and every other goes, as below a known root. Two components where the second
// has no extension ("image/jpeg", "3/4", "and/or") are not told from ordinary
// words and stay, unless the path starts with "./" or "../".
QString scrubRelativePaths(const QString& text) {
    static const QRegularExpression first(
        QStringLiteral("(?<![\\w.~<>/:%@&+=-])(\\.{1,2}|\\w[\\w.-]*)(?=/[^/\\s\"'<>])"));
    return rewriteMatches(text, first, [&](const QRegularExpressionMatch& match, QString& out) -> qsizetype {
        // Folders of a relative path hold no white space: where one would, the
        // text reads as words ("3/4 done, image/jpeg").
        QString scrubbed;
        qsizetype at = match.capturedEnd();
        for (;;) {
            qsizetype next = at + 1;
            while (next < text.size() && text[next] != u'/' && !text[next].isSpace() && !endsPath(text[next]) &&
                   !opensBracket(text[next]) && !closesBracket(text[next]))
                ++next;
            if (next >= text.size() || text[next] != u'/' || next == at + 1) break;
            scrubbed += QStringLiteral("/<folder>");
            at = next;
        }
        const qsizetype end = scrubLastComponent(text, at, endOfLastComponent(text, at + 1), scrubbed);
        const bool dotted = match.captured(1) == u"." || match.captured(1) == u"..";
        if (scrubbed.count(u'/') < 2 && !scrubbed.endsWith(kFile) && !dotted) return -1;
        out += match.captured(1) + scrubbed;
        return end;
    });
}

bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

bool isNameSeparator(QChar c) { return c.isSpace() || c == u'_' || c == u'-' || c == u'.' || c == u'+'; }

// A personal name as a pattern that also finds its other spellings: any run of
// separators inside it (spaces, "_", "-", ".", "+", or their percent-encodings)
// stands for any other such run ("Grandma Scans" finds "grandma_scans",
// "Grandma  Scans" and "Grandma%20Scans"), and every other character that is
// not an ASCII letter or digit may be percent-encoded ("Jürgen", "J%C3%BCrgen").
QString spellingsOf(const QString& name) {
    static const QString separators = QStringLiteral("(?:[\\s_.+-]|%(?:20|2[BbDdEe]|5[Ff]))+");
    QString pattern;
    bool inSeparator = false;
    for (const QChar c : name) {
        if (isNameSeparator(c)) {
            if (!inSeparator) pattern += separators;
            inSeparator = true;
            continue;
        }
        inSeparator = false;
        const bool plain = c.unicode() < 128 && c.isLetterOrNumber();
        if (plain || c.isSurrogate()) {
            pattern += QRegularExpression::escape(QString(c));
            continue;
        }
        QString encoded;
        for (const char byte : QString(c).toUtf8())
            encoded += QStringLiteral("%%1").arg(uint(static_cast<unsigned char>(byte)), 2, 16, QLatin1Char('0'));
        pattern += QStringLiteral("(?:%1|%2)").arg(QRegularExpression::escape(QString(c)), encoded);
    }
    return pattern;
}

// The longest run of ASCII letters and digits in a name (at least two), which
// every spelling of it holds as it is: a cheap test before the pattern is built.
QString plainCoreOf(const QString& name) {
    static const QRegularExpression runs(QStringLiteral("[A-Za-z0-9]{2,}"));
    QString longest;
    for (auto it = runs.globalMatch(name); it.hasNext();) {
        const QString run = it.next().captured();
        if (run.size() > longest.size()) longest = run;
    }
    return longest;
}

// Every occurrence of a personal name (any case, any spelling of its separators)
// as "<name>"; an edge of a name that is a letter or digit must not touch another
// one ("Warm" stays in "Warmth"), and a name joined to "::" is part of a code
// identifier ("std" stays in "std::bad_alloc").
QString replacePersonalNames(QString text, const QStringList& names) {
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        const QString core = plainCoreOf(name);
        if (!core.isEmpty() && !text.contains(core, Qt::CaseInsensitive)) continue;
        const QRegularExpression pattern(spellingsOf(name), QRegularExpression::CaseInsensitiveOption |
                                                                QRegularExpression::UseUnicodePropertiesOption);
        const bool wordStart = isWordCharacter(name.front());
        const bool wordEnd = isWordCharacter(name.back());
        text = rewriteMatches(text, pattern, [&](const QRegularExpressionMatch& match, QString& out) -> qsizetype {
            const qsizetype at = match.capturedStart(), end = match.capturedEnd();
            const bool glued = (wordStart && at > 0 && isWordCharacter(text[at - 1])) ||
                               (wordEnd && end < text.size() && isWordCharacter(text[end]));
            const bool code = QStringView(text).left(at).endsWith(u"::") || QStringView(text).mid(end).startsWith(u"::");
            const bool placeholder = at > 0 && text[at - 1] == u'<' && end < text.size() && text[end] == u'>';
            if (glued || code || placeholder) return -1;
            out += kName;
            return end;
        });
    }
    return text;
}

}  // namespace

QString scrubPersonalData(const QString& text, const QString& homePath, const QStringList& personalNames) {
    QString out = scrubRelativePaths(
        scrubRootedPaths(scrubUrls(replacePersonalNames(replaceHome(text, homePath), personalNames))));

    // Anything that looks like an e-mail address, in any script ("jürgen@bücher.de").
    static const QRegularExpression address(
        QStringLiteral("[\\w\\p{M}.%+-]+@[\\w\\p{M}-]+(?:\\.[\\w\\p{M}-]+)+"),
        QRegularExpression::UseUnicodePropertiesOption);
    out.replace(address, QStringLiteral("<address>"));

    // Quoted names: "…/Summer 2019.jpg" keeps its folders, the name goes; a name
    // in double quotes may hold an apostrophe ("Ann's Warm.cube"), one in single
    // quotes a double quote.
    static const QRegularExpression doubleQuoted(
        QStringLiteral("\"((?:[^\"\\n]*/)?)[^\"/\\n<>]*\\.[A-Za-z][A-Za-z0-9]{0,7}\""));
    out.replace(doubleQuoted, QStringLiteral("\"\\1<file>\""));
    static const QRegularExpression singleQuoted(
        QStringLiteral("'((?:[^'\\n]*/)?)[^'/\\n<>]*\\.[A-Za-z][A-Za-z0-9]{0,7}'"));
    out.replace(singleQuoted, QStringLiteral("'\\1<file>'"));

    // The last component of a path.
    static const QRegularExpression pathName(
        QStringLiteral("/[^/\\s\"'<>()\\[\\]{}]*\\.[A-Za-z][A-Za-z0-9]{0,7}(?=$|[\\s\"'<>()\\[\\]{},;:])"));
    out.replace(pathName, QStringLiteral("/<file>"));

    // Bare words with the extension of a user's file.
    static const QRegularExpression bare(
        QStringLiteral("(?<![\\w.<])[^\\s/\"'<>()\\[\\]{},;:]+\\.([A-Za-z][A-Za-z0-9]{0,7})(?=$|[\\s\"'<>()\\[\\]{},;:])"));
    out = rewriteMatches(out, bare, [](const QRegularExpressionMatch& match, QString& replaced) -> qsizetype {
        if (!isUserFileExtension(match.capturedView(1))) return -1;
        replaced += kFile;
        return match.capturedEnd();
    });

    // What the passes above did not take out stays only if it is known to be safe.
    return keepOnlyKnownWords(out);
}

}  // namespace quill
