// Downloaded ZIP archives: any bytes are extracted or refused, and whatever is
// written stays inside the extraction folder, with no link among it.
#include "FuzzSupport.h"

#include "Platform/Download/SafeZipExtraction.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// Writes the fuzz input to an archive in a fresh temporary folder, extracts it into a sibling
// folder, then checks what appeared beside that folder and inside it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    QTemporaryDir box;
    const QString archive = box.filePath(QStringLiteral("archive.zip"));
    const QString out = box.filePath(QStringLiteral("out"));
    {
        // The inner scope closes the file, flushing its bytes before extraction opens it by path.
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly) || file.write(fuzz::bytes(data, size)) != qint64(size)) return 0;
    }
    // Created up front so the listing below finds it even when the archive is refused.
    QDir().mkpath(out);
    (void)SafeZipExtraction::extractAll(archive, out, {64, 1 << 20});

    // Names come back sorted, and System also reveals dangling links.
    const QStringList top = QDir(box.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    fuzz::require(top == (QStringList{QStringLiteral("archive.zip"), QStringLiteral("out")}),
                  "nothing is written beside the extraction folder");
    QDirIterator it(out, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // isFile and isDir follow a link to its target, so links need their own test.
        fuzz::require(!info.isSymLink() && (info.isFile() || info.isDir()), "only files and folders are created");
    }
    return 0;
}
