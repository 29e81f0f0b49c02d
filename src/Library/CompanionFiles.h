#pragma once
#include <QString>

#include <array>
#include <expected>
#include <vector>

// A photo's companion files, found by its folder D and whole file name N, in this
// fixed order (sidecars before masks, primary before legacy):
//   1  D/.Quillmarrow/N.json            sidecar, primary
//   2  D/N.quillmarrow.json             sidecar, legacy
//   3  D/.Quillmarrow/N.msk             mask, primary
//   4  D/N.quillmarrow.msk              mask, legacy
// (EditSidecarDocument::candidateURLs and inpaintMaskFileURLs.) A location is a
// companion only when a regular file is there (links are never carried), and one
// in the hidden folder only when that folder is a real folder, not a link.
//
// trashCompanionFiles moves each companion of the photo to the Trash; one that
// cannot go there is left in place and logged, never deleted. The hidden folder
// stays, even when empty.
//
// SETTING ASIDE, before a photo is rewritten with its edits in the pixels (a save
// in place): planCompanionsAside names, for each companion of the photo, the
// file in its own folder it will be renamed to, "<its name>.applied"
// (".applied-2", … when taken), a name no reader takes for a companion, so the
// edits are never applied twice; nothing moves yet, so the plan can be recorded
// first. setCompanionsAside renames them without replacing, all or none: when
// one cannot be renamed (a read-only folder, a name taken meanwhile), those
// already renamed go back and the error says which could not. putCompanionsBack
// undoes it when the photo could not be written; trashSetAsideCompanions then
// sends the renamed files to the Trash, and leaves one the Trash cannot take
// under its set-aside name (logged, and false): either way nothing reads it
// again.
//
// All are synchronous and log every failure ("Library"); only the setting aside
// reports one, the photo's own outcome being the caller's to show. Any thread; the
// workspace runs them on its file queue. Moving and copying a photo together with
// its companions is PhotoTransfer's.
namespace quill {

struct CompanionLocation {
    QString path;
    bool inHiddenFolder = false;
};
std::array<CompanionLocation, 4> companionLocations(const QString& photoPath);
// Whether a companion is at the location (a regular file, reached through no link).
bool isCompanionFile(const CompanionLocation& location, const QString& photoPath);

void trashCompanionFiles(const QString& photoPath);

struct SetAsideCompanion {
    QString original;
    QString setAside;
};
std::expected<std::vector<SetAsideCompanion>, QString> planCompanionsAside(const QString& photoPath);
std::expected<void, QString> setCompanionsAside(const std::vector<SetAsideCompanion>& plan);
void putCompanionsBack(const std::vector<SetAsideCompanion>& companions);
// True when none of the set-aside files is left in place.
bool trashSetAsideCompanions(const std::vector<SetAsideCompanion>& companions);

}  // namespace quill
