#include "Model/QuillmarrowExportNaming.h"

#include <QRegularExpression>

namespace quill::QuillmarrowExportNaming {

CopySuffixSplit splitCopySuffix(const QString& name) {
    // Greedy first group: "photo_ST_ST_2" is copy 2 of "photo_ST". \d takes any
    // decimal digit, as names written on other systems may hold; digits that do
    // not read as a 64-bit number count as copy 1, like an overflowing number.
    static const QRegularExpression pattern(QStringLiteral(R"(^(.*)(_ST(?:_([1-9]\d*))?)$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch() || match.capturedLength(1) == 0) return {name, std::nullopt};

    qint64 index = 1;
    if (match.hasCaptured(3)) {
        bool ok = false;
        const qint64 parsed = match.capturedView(3).toLongLong(&ok);
        if (ok) index = parsed;
    }
    return {match.captured(1), index};
}

QString copyFileName(const QString& base, const QString& extension, qint64 copyIndex) {
    QString tail;
    if (copyIndex == 1) tail = QStringLiteral("_ST");
    if (copyIndex > 1) tail = QStringLiteral("_ST_") + QString::number(copyIndex);
    if (!extension.isEmpty()) tail += QLatin1Char('.') + extension;

    qsizetype room = kMaxFileNameBytes - tail.toUtf8().size();
    QString kept;
    for (const char32_t c : base.toUcs4()) {
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;  // UTF-8 bytes
        if (size > room) break;
        room -= size;
        kept += QString::fromUcs4(&c, 1);
    }
    return kept + tail;
}

}  // namespace quill::QuillmarrowExportNaming
