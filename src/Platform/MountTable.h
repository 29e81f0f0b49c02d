#pragma once
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>

// Which mount a path is on, from the kernel's mount table (/proc/self/mountinfo).
// The device number alone cannot tell: a bind mount shows the device of the file
// system it repeats, yet a rename across it fails with EXDEV like one across
// devices.
//
// PARSE. One mount per line: "<id> <parent> <major>:<minor> <root> <mount point>
// <options> [optional fields] - <type> <source> <super options>"; the mount point
// has its space, tab, newline and backslash written as \040, \011, \012 and \134.
// A line that does not read so is skipped.
//
// LOOKUP. mountHolding(path) takes the path with its links and ".." resolved (it
// must exist) and answers the mount whose point is the longest whole-component
// prefix of it, among those not hidden: the table lists mounts in the order they
// were made, and a mount hides the earlier ones at its point or below it.
// Nothing when the table cannot be read or the path does not exist. The caller
// compares `device` with the file's st_dev: where they differ (a file system that
// reports its own device numbers per subvolume) the table says nothing sure.
//
// Reads the table at each lookup (it changes whenever something is mounted).
// Stateless apart from the test hook; any thread.
namespace quill::MountTable {

struct Mount {
    int id = 0;
    QString point;  // where it is mounted, absolute, no trailing "/" (but "/" itself)
    dev_t device = 0;
};

std::vector<Mount> parse(const QByteArray& mountinfo);
std::optional<Mount> mountHolding(const QString& path);

// Test hook: the text read in place of /proc/self/mountinfo (nullopt: the real one).
void setMountInfoForTesting(std::optional<QByteArray> mountinfo);

}  // namespace quill::MountTable
