#pragma once
#include <qcoro/qcorotask.h>

#include <memory>

// Before the program ends (Quit, or the last main window closing) while edits are
// kept in memory because their sidecars could not be written (UnsavedEdits):
//   1. the kept edits are written once more (UnsavedEdits::retry); the disk may
//      take them now;
//   2. when edits are still kept, one alert names their photos
//      (ShellDialogs::askQuitWithUnsavedEdits): Quit Anyway answers quit; Cancel
//      answers stay; Export Copies answers stay and starts the multi-export of
//      those photos with their kept edits, as plain copies into a folder the
//      person chooses, in `exportFrom` (its sheet shows the progress and what
//      failed), so the person quits again once the copies are written.
// noneKept when nothing is kept (after the retry). Main thread.
namespace quill {

class MacWorkspaceModel;

enum class KeptEditsDecision { noneKept, quit, stay };

QCoro::Task<KeptEditsDecision> askAboutKeptEdits(std::shared_ptr<MacWorkspaceModel> exportFrom);

}  // namespace quill
