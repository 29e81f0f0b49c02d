#pragma once
#include <QString>

// Before a folder is listed or one of its photos opened: finishes or undoes what
// a kill (or a Trash out of reach) left part-way there, from the records of
// FileOperationJournal: transfers of a photo with its companions
// (repairInterruptedTransfers) and saves in place that set the companions aside
// (repairInterruptedSavesInPlace). Synchronous; any thread; a record in use by a
// running operation is left alone.
namespace quill {

void repairInterruptedFileOperations(const QString& folder);

}  // namespace quill
