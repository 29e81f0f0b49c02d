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

}  // namespace quill::QuillmarrowExportNaming
