// Localisation tables: any bytes give a table (empty when they are not a JSON
// object), and every text in it takes its arguments; a placeholder never expands
// to more than the longest argument.
#include "FuzzSupport.h"

#include "Platform/L10n.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const QHash<QString, QString> table = L10n::tableFromJson(fuzz::bytes(data, size));
    const QStringList arguments{QStringLiteral("%2"), QStringLiteral("photo.jpg"), QStringLiteral("%%1")};
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QString text = L10n::substitute(it.value(), arguments);
        fuzz::require(text.size() <= it.value().size() * 9, "placeholders expand once");
    }
    return 0;
}
