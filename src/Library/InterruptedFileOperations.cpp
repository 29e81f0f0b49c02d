/*
 * Repairs one folder in two steps, interrupted transfers first and then saves in place.
 */
#include "Library/InterruptedFileOperations.h"

#include "Library/PhotoTransfer.h"
#include "Library/SaveInPlaceRepair.h"

namespace quill {

void repairInterruptedFileOperations(const QString& folder) {
    repairInterruptedTransfers(folder);
    repairInterruptedSavesInPlace(folder);
}

}  // namespace quill
