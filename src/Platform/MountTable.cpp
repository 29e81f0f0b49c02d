/*
 * Turns the mount table's text into Mount records and picks the one that holds a path.
 * mountHolding() resolves the path, reads the table afresh, parses it line by line and drops
 * hidden mounts before it compares lengths. The only shared state is the test text, guarded by one
 * mutex.
 */
#include "Platform/MountTable.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>

#include <sys/sysmacros.h>

namespace quill::MountTable {
namespace {

QMutex gTableMutex;
std::optional<QByteArray> gTestTable;

QByteArray readTable() {
    {
        // The lock covers only the copy of the test text; the file is read without it.
        QMutexLocker lock(&gTableMutex);
        if (gTestTable) return *gTestTable;
    }
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    // A table that cannot be opened gives empty text, hence no mounts and nullopt from the lookup.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mount point field with its octal escapes (\040 and the like) undone.
QByteArray unescaped(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
        // Only a backslash with three octal digits after it is an escape; any other is copied as
        // it stands. For \040 the bits are 0, 4 << 3 and 0, which make 32, a space.
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::optional<Mount> parseLine(const QByteArray& line) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 5 || !fields.contains("-")) return std::nullopt;
    bool idOk = false;
    const int id = fields[0].toInt(&idOk);
    const QList<QByteArray> numbers = fields[2].split(':');
    bool majorOk = false;
    bool minorOk = false;
    const uint major = numbers.size() == 2 ? numbers[0].toUInt(&majorOk) : 0;
    const uint minor = numbers.size() == 2 ? numbers[1].toUInt(&minorOk) : 0;
    // The line is split before the escapes are undone, since an unescaped space would cut the
    // mount point in two.
    const QString point = QFile::decodeName(unescaped(fields[4]));
    if (!idOk || !majorOk || !minorOk || !point.startsWith(QLatin1Char('/'))) return std::nullopt;
    // "/mnt/" is stored as "/mnt", because holds() adds its own slash.
    return Mount{id, point.size() > 1 && point.endsWith(QLatin1Char('/')) ? point.chopped(1) : point,
                 makedev(major, minor)};
}

// The added slash keeps "/mnt" from holding "/mntb". The root is a case of its own, since "/" plus
// a slash would match no path.
bool holds(const QString& point, const QString& path) {
    return point == QLatin1String("/") || path == point || path.startsWith(point + QLatin1Char('/'));
}

}  // namespace

std::vector<Mount> parse(const QByteArray& mountinfo) {
    std::vector<Mount> mounts;
    for (const QByteArray& line : mountinfo.split('\n'))
        if (auto mount = parseLine(line)) mounts.push_back(std::move(*mount));
    return mounts;
}

std::optional<Mount> mountHolding(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty()) return std::nullopt;
    std::vector<Mount> visible;
    for (Mount& mount : parse(readTable())) {
        // A mount hides what was mounted before at its point or below it.
        std::erase_if(visible, [&](const Mount& earlier) { return holds(mount.point, earlier.point); });
        visible.push_back(std::move(mount));
    }
    std::optional<Mount> best;
    // Two visible mounts never share a point, as the later one has removed the earlier, so lengths
    // cannot tie among the holders.
    for (const Mount& mount : visible)
        if (holds(mount.point, resolved) && (!best || mount.point.size() > best->point.size())) best = mount;
    return best;
}

void setMountInfoForTesting(std::optional<QByteArray> mountinfo) {
    QMutexLocker lock(&gTableMutex);
    gTestTable = std::move(mountinfo);
}

}  // namespace quill::MountTable
