/*
 * Unpacks a ZIP archive in two passes, so that an entry refused by the first leaves the folder
 * untouched. The first pass checks each entry's name, type and declared size and keeps the result
 * as an Item; the second creates the folders and lets extractFile() stream each file. The declared
 * size kept in the Item is what the streamed bytes are measured against.
 */
#include "Platform/Download/SafeZipExtraction.h"

#include "Platform/Log.h"
#include "Platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quill::SafeZipExtraction {
namespace {

constexpr size_t kExtractChunk = 1'048'576;

const QLoggingCategory& extractionLog() { return logCategory("Download"); }

// zip_discard() closes the archive without writing anything back to it.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

struct Item {
    zip_uint64_t index = 0;
    QByteArray name;
    bool directory = false;
    zip_uint64_t size = 0;
};

// Streams one entry into a new file; CRC and size are checked by libzip and here.
std::expected<void, Failure> extractFile(zip_t* zip, const Item& item, const QString& target, std::vector<char>& buffer) {
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(zip, item.index, 0));
    if (!in) return std::unexpected(Failure::damagedEntry);
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(Failure::writeFailed);
    zip_uint64_t done = 0;
    // Starts out as success; the loop breaks rather than returns on failure so that the descriptor
    // is closed on each path.
    std::expected<void, Failure> result;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            result = std::unexpected(Failure::damagedEntry);  // includes a CRC mismatch
            break;
        }
        if (n == 0) break;
        done += zip_uint64_t(n);
        // Tested before the write, so the file never grows past its declared size: with 10 bytes
        // declared, a chunk that brings `done` to 12 fails and is not written.
        if (done > item.size) {
            result = std::unexpected(Failure::damagedEntry);
            break;
        }
        if (!writeFully(fd, buffer.data(), size_t(n))) {
            result = std::unexpected(Failure::writeFailed);
            break;
        }
    }
    ::close(fd);
    // Catches an entry that ends early, such as 8 bytes where 10 were declared. Testing `result`
    // first keeps an earlier failure from being replaced.
    if (result && done != item.size) result = std::unexpected(Failure::damagedEntry);
    return result;
}

}  // namespace

// `isDirectory` must not be null, and it is left unset when the first check refuses the name.
// "a/b/" passes as a directory; "/a", "a//b", "a/../b" and "./a" are refused.
bool isSafeEntryName(const QByteArray& raw, bool* isDirectory) {
    if (raw.isEmpty() || raw.startsWith('/') || raw.contains('\\') || raw.contains('\0')) return false;
    QByteArray name = raw;
    *isDirectory = name.endsWith('/');
    // Without this the split below would give an empty last part and refuse every folder name.
    if (*isDirectory) name.chop(1);
    if (name.isEmpty()) return false;
    for (const QByteArray& part : name.split('/'))
        if (part.isEmpty() || part == "." || part == "..") return false;
    return true;
}

std::expected<void, Failure> extractAll(const QString& archive, const QString& folder, const Limits& limits) {
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip) {
        qCWarning(extractionLog()) << "Cannot open the archive, libzip error" << code;
        return std::unexpected(Failure::cannotOpen);
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) return std::unexpected(Failure::cannotOpen);
    if (count > limits.maxEntries) {
        qCWarning(extractionLog()) << "Refusing the archive:" << count << "entries";
        return std::unexpected(Failure::tooManyEntries);
    }

    std::vector<Item> items;
    qint64 totalBytes = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The name is taken as its stored bytes, without libzip's character conversion. The
        // `valid` bits tell which fields libzip filled in; without a name and a size the entry
        // cannot be checked.
        if (zip_stat_index(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            return std::unexpected(Failure::damagedEntry);
        Item item{zip_uint64_t(i), QByteArray(st.name), false, st.size};
        if (!isSafeEntryName(item.name, &item.directory)) {
            qCWarning(extractionLog()) << "Refusing the archive: unsafe entry name" << item.name;
            return std::unexpected(Failure::unsafeEntry);
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip.get(), item.index, 0, &opsys, &attributes) != 0)
            return std::unexpected(Failure::damagedEntry);
        if (opsys == ZIP_OPSYS_UNIX) {
            // Unix archives keep the file mode in the upper 16 bits. Attributes of 0xA1FF0000 give
            // mode 0120777, whose type bits 0120000 mean a symbolic link, so the archive is
            // refused. Type 0 says nothing about the kind, and the name's ending then decides.
            const mode_t type = mode_t(attributes >> 16) & S_IFMT;
            if (type == S_IFDIR) item.directory = true;
            else if (type != 0 && type != S_IFREG) {
                qCWarning(extractionLog()) << "Refusing the archive: entry is not a file or folder" << item.name;
                return std::unexpected(Failure::unsafeEntry);
            }
        }
        // The single size is compared first, while still unsigned, so a huge value never reaches
        // the cast or the sum. With a limit of 100, entries of 60 and 50 pass that test but bring
        // the total to 110 and are refused.
        if (st.size > zip_uint64_t(limits.maxBytes) || (totalBytes += qint64(st.size)) > limits.maxBytes) {
            qCWarning(extractionLog()) << "Refusing the archive: more than" << limits.maxBytes << "bytes unpacked";
            return std::unexpected(Failure::tooLarge);
        }
        items.push_back(std::move(item));
    }

    std::vector<char> buffer(kExtractChunk);
    for (const Item& item : items) {
        QByteArray relative = item.name;
        if (relative.endsWith('/')) relative.chop(1);
        const QString target = folder + QLatin1Char('/') + QString::fromUtf8(relative);
        if (item.directory) {
            if (!QDir().mkpath(target)) return std::unexpected(Failure::writeFailed);
            continue;
        }
        // An archive may list a file before its folder, or leave the folder out altogether, so the
        // parents are created here as well.
        if (!QDir().mkpath(QFileInfo(target).path())) return std::unexpected(Failure::writeFailed);
        if (auto written = extractFile(zip.get(), item, target, buffer); !written) {
            qCWarning(extractionLog()) << "Cannot extract" << item.name;
            return written;
        }
    }
    return {};
}

}  // namespace quill::SafeZipExtraction
