#include "Platform/CrashReport/CrashReportScrub.h"

#include "Platform/SupportedImageExtensions.h"

#include <QRegularExpression>

namespace quill {
namespace {

constexpr QLatin1StringView kFile("<file>");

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

}  // namespace

QString scrubPersonalData(const QString& text, const QString& homePath) {
    QString out = replaceHome(text, homePath);

    // Quoted names: "…/Summer 2019.jpg" keeps its folders, the name goes.
    static const QRegularExpression quoted(
        QStringLiteral("([\"'])((?:[^\"'\\n]*/)?)[^\"'/\\n]*\\.[A-Za-z][A-Za-z0-9]{0,7}\\1"));
    out.replace(quoted, QStringLiteral("\\1\\2<file>\\1"));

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
