#pragma once
#include <QString>

// Putting right a save in place (saveBatchResultInPlace, BatchResultWriter.h)
// that a kill, or a Trash out of reach, left part-way: the photo's companion files
// (sidecar, mask) set aside under their ".applied" names and the save's record
// still in the journal (FileOperationJournal).
//
// GUARANTEE. After repairInterruptedSavesInPlace(folder), no edit of a photo in
// `folder` that a save in place set aside is ever applied twice, nor lost while
// the pixels do not hold it:
// - when the photo's file is still the one recorded (its fingerprint matches:
//   not rewritten), each set-aside companion goes back to its own name, unless a
//   companion was written there since (that one stays and the set-aside one goes
//   to the Trash); the hidden mask folder is made again when it went;
// - when the file was rewritten, the set-aside companions go to the Trash (the
//   edits are in the pixels now).
// Set-aside files are never deleted. Only the names the record lists are touched,
// and only those that are one of the photo's companion locations with a set-aside
// name planCompanionsAside would give it (".applied", ".applied-<digits>"); a record
// without absolute plain paths or a fingerprint is dropped untouched. The photo's
// folder is the one the record was written for, found by its identity
// (isRecordedFolder, FileOperationJournal.h), not by the path it had: the record is
// repaired from `folder` wherever that folder was renamed to since, or when the link
// the save went through leads elsewhere now; the names it lists are taken at the
// same places of `folder`. A record whose repair must wait (a companion that cannot
// be put back, a Trash out of reach) stays for the next call; one of another folder
// or another operation is left alone, as is one a running save holds locked.
//
// Run before the folder is listed or one of its photos opened
// (InterruptedFileOperations.h). Synchronous; any thread. Failures are logged
// ("Library").
namespace quill {

void repairInterruptedSavesInPlace(const QString& folder);

}  // namespace quill
