#include "Platform/CrashReport/CrashReportScrub.h"

#include "Platform/SupportedImageExtensions.h"

#include <QRegularExpression>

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
    return c == u'\n' || c == u'\r' || c == u'\t' || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'(' ||
           c == u')' || c == u'[' || c == u']' || c == u'{' || c == u'}';
}

// Where the last component of an unquoted path that starts at `from` ends: at the
// end of the last word ending in an extension before the path's end, else at the
// first white space.
qsizetype endOfLastComponent(const QString& text, qsizetype from) {
    qsizetype stop = from;
    while (stop < text.size() && !endsPath(text[stop]) && text[stop] != u'/') ++stop;
    static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z][A-Za-z0-9]{0,7}(?=[\\s,;:]|$)"));
    qsizetype end = -1;
    for (auto it = extension.globalMatch(QStringView(text).mid(from, stop - from)); it.hasNext();)
        end = from + it.next().capturedEnd();
    if (end >= 0) return end;
    qsizetype space = from;
    while (space < stop && !text[space].isSpace() && text[space] != u',' && text[space] != u';') ++space;
    // A trailing ":" or "." is the message's, not the name's.
    while (space > from && (text[space - 1] == u':' || text[space - 1] == u'.')) --space;
    return space;
}

// The components below a known root, from `at` (a "/" or the end), as
// "/<folder>" and a last "/<file>" (with an extension) or "/<name>"; `quoted`
// when the path runs to `end` whatever it holds. Returns where the path ended.
qsizetype scrubBelowRoot(const QString& text, qsizetype at, qsizetype end, bool quoted, QString& out) {
    while (at < end && text[at] == u'/') {
        qsizetype next = at + 1;
        while (next < end && text[next] != u'/' && (quoted || !endsPath(text[next]))) ++next;
        const bool folder = next < end && text[next] == u'/' && next > at + 1 && !text[next - 1].isSpace();
        if (folder) {
            out += QStringLiteral("/<folder>");
            at = next;
            continue;
        }
        const qsizetype last = quoted ? end : endOfLastComponent(text, at + 1);
        if (last == at + 1) break;  // "/" alone ends the path
        static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z][A-Za-z0-9]{0,7}$"));
        const bool file = extension.match(QStringView(text).mid(at + 1, last - at - 1)).hasMatch();
        out += file ? QStringLiteral("/<file>") : QStringLiteral("/<name>");
        return last;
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
    QString out;
    qsizetype copied = 0;
    for (auto it = root.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < copied) continue;
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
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
        copied = scrubBelowRoot(text, match.capturedEnd(), end, quoted, out);
    }
    out += QStringView(text).mid(copied);
    return out;
}

bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Every occurrence of a personal name (any case) as "<name>"; an edge of a name
// that is a letter or digit must not touch another one ("Warm" stays in "Warmth").
QString replacePersonalNames(QString text, const QStringList& names) {
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        const bool wordStart = isWordCharacter(name.front());
        const bool wordEnd = isWordCharacter(name.back());
        for (qsizetype at = text.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(name, at, Qt::CaseInsensitive)) {
            const qsizetype end = at + name.size();
            const bool glued = (wordStart && at > 0 && isWordCharacter(text[at - 1])) ||
                               (wordEnd && end < text.size() && isWordCharacter(text[end]));
            const bool placeholder = at > 0 && text[at - 1] == u'<' && end < text.size() && text[end] == u'>';
            if (glued || placeholder) {
                ++at;
                continue;
            }
            text.replace(at, name.size(), kName);
            at += kName.size();
        }
    }
    return text;
}

}  // namespace

QString scrubPersonalData(const QString& text, const QString& homePath, const QStringList& personalNames) {
    QString out = scrubRootedPaths(replacePersonalNames(replaceHome(text, homePath), personalNames));

    // Anything that looks like an e-mail address.
    static const QRegularExpression address(
        QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+"));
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
    QString result;
    qsizetype last = 0;
    for (auto it = bare.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!isUserFileExtension(match.capturedView(1))) continue;
        result += QStringView(out).mid(last, match.capturedStart() - last);
        result += kFile;
        last = match.capturedEnd();
    }
    result += QStringView(out).mid(last);
    return result;
}

}  // namespace quill
