/*
 * Turns an unpacked folder of film LUTs into selectable categories and decides which files in them
 * count. The fixed table supplies names, order and default choice; categories() localises it, and
 * availableCategories() matches it against the folders on disk. cubeFileCount() runs
 * isImportable() on each listed entry, so a count and an import filtered by the same function
 * agree on names.
 */
#include "LUTLibrary/GMICFilmLUTPack.h"

#include "LUTLibrary/LUTImport.h"
#include "Platform/L10n.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace quill::GMICFilmLUTPack {
namespace {

struct Row {
    const char* folderName;
    const char* key;
    bool defaultSelected;
};

constexpr Row kRows[] = {
    {"bw", "lut.gmic.category.bw", true},
    {"colorslide", "lut.gmic.category.colorslide", true},
    {"negative_new", "lut.gmic.category.negativeNew", true},
    {"negative_old", "lut.gmic.category.negativeOld", false},
    {"negative_color", "lut.gmic.category.negativeColor", false},
    {"print", "lut.gmic.category.print", false},
    {"fujixtransiii", "lut.gmic.category.fujiXTrans", false},
    {"instant_consumer", "lut.gmic.category.instantConsumer", false},
    {"instant_pro", "lut.gmic.category.instantPro", false},
};

bool isVariantStem(const QString& stem) {
    // The pattern is anchored only at the end, so a longer run of minus signs still matches: in
    // "x_-----" the last four characters are a "-" followed by three more.
    static const QRegularExpression variant(QStringLiteral("[_\\-](?:\\+{1,3}|-{1,3})$"));
    return variant.match(stem).hasMatch();
}

}  // namespace

std::vector<Category> categories() {
    std::vector<Category> out;
    for (const Row& row : kRows)
        out.push_back({QString::fromLatin1(row.folderName), L10n::text(row.key), row.defaultSelected});
    return out;
}

bool isImportable(const QString& path, bool includeVariants) {
    if (!isLUTCandidate(path)) return false;
    if (includeVariants) return true;
    return !isVariantStem(QFileInfo(path).completeBaseName().toLower());
}

int cubeFileCount(const QString& folder, bool includeVariants) {
    const auto entries = listLUTFolder(folder);
    if (!entries) return 0;
    return int(std::ranges::count_if(*entries, [&](const QString& entry) { return isImportable(entry, includeVariants); }));
}

std::vector<Category> availableCategories(const QString& lutsDirectory, const std::optional<std::vector<Category>>& known) {
    const std::vector<Category> table = known ? *known : categories();
    const auto entries = listLUTFolder(lutsDirectory);
    if (!entries) return {};
    QSet<QString> folders;
    for (const QString& entry : *entries) {
        const QFileInfo info(entry);
        // isDir() follows symbolic links, so a link to a folder has to be ruled out separately.
        if (info.isDir() && !info.isSymLink()) folders.insert(info.fileName());
    }
    std::vector<Category> out;
    QSet<QString> knownNames;
    for (const Category& category : table) {
        // Names are compared case-sensitively: a folder "BW" does not match the known "bw" and is
        // listed among the others.
        knownNames.insert(category.folderName);
        if (folders.contains(category.folderName)) out.push_back(category);
    }
    std::vector<QString> others;
    for (const QString& name : folders)
        if (!knownNames.contains(name)) others.push_back(name);
    // QSet has no stable order, so sorting makes the result repeatable. QString's own comparison
    // goes by UTF-16 units and would put U+1F600 (first unit D83D) before U+FF5E; comparing UTF-32
    // puts it after.
    std::ranges::sort(others, [](const QString& a, const QString& b) { return a.toStdU32String() < b.toStdU32String(); });
    for (const QString& name : others) out.push_back({name, name, false});
    return out;
}

}  // namespace quill::GMICFilmLUTPack
