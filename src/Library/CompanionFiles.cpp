#include "Library/CompanionFiles.h"

#include "Inpainting/InpaintMaskFiles.h"
#include "Model/EditSidecarDocument.h"
#include "Platform/FileOps.h"
#include "Platform/Log.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace quill {
namespace {

const QLoggingCategory& companionLog() {
    return logCategory("Library");
}

bool isA(const QString& path, mode_t kind) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// A regular file at the location, reached through no link.
bool isCompanion(const CompanionLocation& location, const QString& photoPath) {
    if (location.inHiddenFolder && !isA(hiddenMaskFolder(photoPath), S_IFDIR)) return false;
    return isA(location.path, S_IFREG);
}

void trashOrKeep(const QString& path, const char* what) {
    if (const auto trashed = FileOps::trash(path); !trashed)
        qCWarning(companionLog()) << "Left" << what << "in place:" << trashed.error().message;
}

}  // namespace

bool isCompanionFile(const CompanionLocation& location, const QString& photoPath) {
    return isCompanion(location, photoPath);
}

std::array<CompanionLocation, 4> companionLocations(const QString& photoPath) {
    const auto sidecars = EditSidecarDocument::candidateURLs(photoPath);
    const auto masks = inpaintMaskFileURLs(photoPath);
    return {{{sidecars[0], true}, {sidecars[1], false}, {masks[0], true}, {masks[1], false}}};
}

void trashCompanionFiles(const QString& photoPath) {
    for (const CompanionLocation& location : companionLocations(photoPath))
        if (isCompanion(location, photoPath)) trashOrKeep(location.path, "a companion of a trashed photo");
}

std::expected<std::vector<SetAsideCompanion>, QString> setCompanionsAside(const QString& photoPath) {
    constexpr int kNames = 100;
    std::vector<SetAsideCompanion> done;
    for (const CompanionLocation& location : companionLocations(photoPath)) {
        if (!isCompanion(location, photoPath)) continue;
        FileOps::Result moved = std::unexpected(FileOps::Error{EEXIST, QString()});
        QString aside;
        for (int n = 1; n <= kNames && !moved && moved.error().targetExists(); ++n) {
            aside = location.path + QStringLiteral(".applied") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
            moved = FileOps::moveNoReplace(location.path, aside);
        }
        if (!moved) {
            putCompanionsBack(done);
            return std::unexpected(QStringLiteral("its edits cannot be set aside (%1)").arg(moved.error().message));
        }
        done.push_back({location.path, aside});
    }
    return done;
}

void putCompanionsBack(const std::vector<SetAsideCompanion>& companions) {
    for (const SetAsideCompanion& c : companions)
        if (const auto back = FileOps::moveNoReplace(c.setAside, c.original); !back)
            qCWarning(companionLog()) << "Cannot put back" << c.original << ":" << back.error().message;
}

void trashSetAsideCompanions(const std::vector<SetAsideCompanion>& companions) {
    for (const SetAsideCompanion& c : companions) trashOrKeep(c.setAside, "an applied companion");
}

}  // namespace quill
