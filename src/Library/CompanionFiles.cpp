/*
 * Finds a photo's edit files and moves them, to the Trash or to a set-aside name and back. Each
 * operation starts from the same four locations and passes over those where isCompanion finds no
 * real file. Setting aside is split into steps joined only by the plan: planCompanionsAside picks
 * names, setCompanionsAside renames, and then either putCompanionsBack or trashSetAsideCompanions
 * must get that same plan. No state is kept between calls.
 */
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

// lstat reports a link as a link, so one never passes for a file or folder here; a path that
// cannot be examined gives false.
bool isA(const QString& path, mode_t kind) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// A regular file at the location, reached through no link.
bool isCompanion(const CompanionLocation& location, const QString& photoPath) {
    // lstat still follows links in the parent folders of a path, so the hidden folder needs its
    // own check.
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
    // The flags rely on both lists giving the hidden-folder path first.
    return {{{sidecars[0], true}, {sidecars[1], false}, {masks[0], true}, {masks[1], false}}};
}

void trashCompanionFiles(const QString& photoPath) {
    for (const CompanionLocation& location : companionLocations(photoPath))
        if (isCompanion(location, photoPath)) trashOrKeep(location.path, "a companion of a trashed photo");
}

std::expected<std::vector<SetAsideCompanion>, QString> planCompanionsAside(const QString& photoPath) {
    constexpr int kNames = 100;
    std::vector<SetAsideCompanion> plan;
    for (const CompanionLocation& location : companionLocations(photoPath)) {
        if (!isCompanion(location, photoPath)) continue;
        QString aside;
        for (int n = 1; n <= kNames && aside.isEmpty(); ++n) {
            const QString name = location.path + QStringLiteral(".applied") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
            struct stat st {};
            // Only ENOENT proves a name free. Any other error leaves that open, so the next name
            // is tried, up to ".applied-100"; a dangling link counts as taken.
            if (::lstat(QFile::encodeName(name).constData(), &st) != 0 && errno == ENOENT) aside = name;
        }
        if (aside.isEmpty()) return std::unexpected(QStringLiteral("its edits cannot be set aside (no free name beside %1)").arg(location.path));
        plan.push_back({location.path, aside});
    }
    return plan;
}

std::expected<void, QString> setCompanionsAside(const std::vector<SetAsideCompanion>& plan) {
    std::vector<SetAsideCompanion> done;
    for (const SetAsideCompanion& c : plan) {
        if (const auto moved = FileOps::moveNoReplace(c.original, c.setAside); !moved) {
            // done holds just the entries already renamed, so the one that failed is not moved
            // back.
            putCompanionsBack(done);
            return std::unexpected(QStringLiteral("its edits cannot be set aside (%1)").arg(moved.error().message));
        }
        done.push_back(c);
    }
    return {};
}

void putCompanionsBack(const std::vector<SetAsideCompanion>& companions) {
    // Goes on after a failure, so one stuck file does not keep the others aside.
    for (const SetAsideCompanion& c : companions)
        if (const auto back = FileOps::moveNoReplace(c.setAside, c.original); !back)
            qCWarning(companionLog()) << "Cannot put back" << c.original << ":" << back.error().message;
}

bool trashSetAsideCompanions(const std::vector<SetAsideCompanion>& companions) {
    bool all = true;
    for (const SetAsideCompanion& c : companions) {
        // A set-aside file that is already gone is passed over and does not turn the result false.
        if (!isA(c.setAside, S_IFREG)) continue;
        if (const auto trashed = FileOps::trash(c.setAside); !trashed) {
            qCWarning(companionLog()) << "Left an applied companion in place:" << trashed.error().message;
            all = false;
        }
    }
    return all;
}

}  // namespace quill
