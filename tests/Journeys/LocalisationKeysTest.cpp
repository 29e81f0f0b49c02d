// Every localisation key the program's source looks up by its literal text has an
// English text: a missing one shows the key itself on screen.
//
// The source is read for the lookup calls whose key is a whole string literal:
// L10n::text("…"), L10n::format("…", …), the message helpers' format("…", …),
// formatTwoInts / formatOneString("…", …), and the menu actions' make(Item::…,
// "…", …) and setTitleKey(Item::…, "…"). Keys made at run time ("adjust." + id)
// are not seen here; the journeys read the screen for those.
#include "Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QString sourceRoot() { return QDir::cleanPath(quill::test::fixturePath(QStringLiteral("../.."))); }

QSet<QString> englishKeys() {
    QSet<QString> keys;
    QDirIterator files(sourceRoot() + QStringLiteral("/resources/l10n/en"), {QStringLiteral("*.json")});
    while (files.hasNext()) {
        QFile file(files.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(file.fileName());
        const QJsonObject table = document.object();
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it->isString()) keys.insert(it.key());
    }
    return keys;
}

// Each looked-up literal key with the first file (relative to src/) that uses it.
QMap<QString, QString> keysUsedInSource() {
    static const QRegularExpression call(QString::fromUtf8(
        R"re((?:\bL10n::text|\bL10n::format|\bformatCount|\bformat|\bformatTwoInts|\bformatOneString)\(\s*(?:"([^"\\]+)"|QStringLiteral\(\s*"([^"\\]+)"\s*\))\s*[,)])re"
        R"re(|\b(?:make|setTitleKey)\(\s*(?:[A-Za-z]+::)*[A-Za-z]+::[A-Za-z]+,\s*"([^"\\]+)")re"));
    QMap<QString, QString> used;
    const QString src = sourceRoot() + QStringLiteral("/src");
    QDirIterator files(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString code = QString::fromUtf8(file.readAll());
        for (auto match = call.globalMatch(code); match.hasNext();) {
            const auto m = match.next();
            QString key;
            for (int group = 1; group <= 3 && key.isEmpty(); ++group) key = m.captured(group);
            if (!used.contains(key)) used.insert(key, QDir(src).relativeFilePath(file.fileName()));
        }
    }
    return used;
}

TEST(LocalisationKeys, EveryKeyLookedUpInTheSourceHasAnEnglishText) {
    const QSet<QString> english = englishKeys();
    ASSERT_GT(english.size(), 100) << "the English tables were not found under " << qPrintable(sourceRoot());
    const QMap<QString, QString> used = keysUsedInSource();
    ASSERT_GT(used.size(), 100) << "the source's lookups were not found";
    QStringList missing;
    for (auto it = used.begin(); it != used.end(); ++it)
        if (!english.contains(it.key())) missing.append(it.key() + QStringLiteral("  (") + it.value() + QLatin1Char(')'));
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " keys have no English text:\n"
                                   << qPrintable(missing.join(QLatin1Char('\n')));
}

}  // namespace
