#include "Library/InterruptedFileOperations.h"

#include "Library/BatchResultWriter.h"
#include "Library/PhotoTransfer.h"

namespace quill {

void repairInterruptedFileOperations(const QString& folder) {
    repairInterruptedTransfers(folder);
    repairInterruptedSavesInPlace(folder);
}

}  // namespace quill
