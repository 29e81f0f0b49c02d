/*
 * Asks the file system, through stat and then access, whether a path can be used, and counts
 * granted starts and all stops in two separate atomics.
 */
#include "Platform/FileAccessGate.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

std::atomic<FileAccessGate*> gGateOverride{nullptr};

}  // namespace

bool FileAccessGate::startAccessing(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0) return false;
    // A folder with read but no execute permission fails here, as its names could be listed but
    // its files not opened.
    const int mode = S_ISDIR(info.st_mode) ? (R_OK | X_OK) : R_OK;
    if (::access(native.constData(), mode) != 0) return false;
    started_.fetch_add(1);
    return true;
}

void FileAccessGate::stopAccessing(const QString&) {
    stopped_.fetch_add(1);
}

FileAccessGate& FileAccessGate::shared() {
    if (FileAccessGate* gate = gGateOverride.load()) return *gate;
    static FileAccessGate gate;
    return gate;
}

void FileAccessGate::setSharedForTesting(FileAccessGate* gate) {
    gGateOverride.store(gate);
}

}  // namespace quill
