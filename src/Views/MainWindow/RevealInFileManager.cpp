#include "Views/MainWindow/RevealInFileManager.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace quill {
namespace {

FileManagerOpener& testOpener() {
    static FileManagerOpener opener;
    return opener;
}

}  // namespace

QUrl fileManagerFolderURL(const std::vector<QString>& paths) {
    if (paths.empty() || paths.front().isEmpty()) return {};
    const QFileInfo info(paths.front());
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QUrl::fromLocalFile(folder);
}

void revealInFileManager(const std::vector<QString>& paths) {
    const QUrl url = fileManagerFolderURL(paths);
    if (url.isEmpty()) return;
    if (const auto& opener = testOpener()) {
        opener(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void setFileManagerOpenerForTesting(FileManagerOpener opener) {
    testOpener() = std::move(opener);
}

}  // namespace quill
