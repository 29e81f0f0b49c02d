#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quill {
class UserDefaults;
}

namespace quill::test {

// Values from outside every range, for the tests of what code does with them.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs the Qt event loop until `condition` holds or `timeout` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Processes pending events (queued calls, timers due now).
void processEvents();

// Holds every thread of the global pool while it lives, so work queued meanwhile
// waits (a test acts while that work is surely not done). Made when the pool's
// threads are all free to take it; gone when each has let go.
class PoolBlocker {
public:
    PoolBlocker();
    ~PoolBlocker();
    PoolBlocker(const PoolBlocker&) = delete;
    PoolBlocker& operator=(const PoolBlocker&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int blocked_ = 0;
    bool released_ = false;
};

// A temporary folder removed with its content at the end of the test: every entry,
// whatever its name's encoding, and folders a test made read-only too.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Removes `path` and everything under it without following links, making folders
// writable and searchable first; true when nothing is left.
bool removeTree(const QString& path);

// The temporary folders of one test program. The program's temporary folder
// (QDir::tempPath(), where TempDir makes its folders) is a folder of its own inside
// the program's private root. A helper process keeps the temporary folder of the
// program that started it (local sockets are found there), so the root of a helper
// that is killed goes with that program's. After each test, any TempDir folder the
// test left in the temporary folder is removed and fails the test with its name.
class TemporaryFolders {
public:
    // Makes the root in the temporary folder the environment names and, unless
    // `helper`, points TMPDIR into it; the previous TMPDIR comes back and the root
    // goes at the end.
    explicit TemporaryFolders(bool helper);
    ~TemporaryFolders();
    TemporaryFolders(const TemporaryFolders&) = delete;
    TemporaryFolders& operator=(const TemporaryFolders&) = delete;
    // The folder for settings and application paths (AppPaths::setTestRoot).
    QString root() const { return root_.path(); }

private:
    QTemporaryDir root_;
    bool redirected_ = false;
    std::optional<QByteArray> previousTemp_;
};

// Gives a test its own settings store and its own Application Support, Caches
// and temporary folders, restoring the previous ones when it ends, once the work
// on the global pool has ended.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    UserDefaults& defaults() { return *defaults_; }
    QString root() const { return dir_.path(); }

private:
    TempDir dir_;
    QString previousRoot_;
    std::unique_ptr<UserDefaults> defaults_;
};

// Registers, for the test main, the check after each test described above.
void checkTemporaryFoldersAfterEachTest();

// The process's environment may change only while no other thread reads it: work a
// test left on the global pool (which may read a variable) ends first. The scoped
// setters below call it; a test that sets variables itself calls it before.
void untilNoPoolWorkReadsTheEnvironment();

// Sets one variable (unsets it, for null) for a scope and puts back what was there,
// each once no pool work reads the environment.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const char* value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

// Runs a test in another local time zone (a POSIX TZ value such as "QMT-5:45",
// five hours and three quarters east of UTC, which needs no zone database) and
// brings back the process's own zone when it ends. Not for tests that run threads
// reading local time meanwhile.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<QByteArray> previous_;
};

// Runs a test with the locale variables saying `value`: LANG = value, and
// LANGUAGE, LC_ALL and LC_MESSAGES unset (each may be set further inside the
// test); all four come back as they were when it ends.
class ScopedLocaleEnvironment {
public:
    explicit ScopedLocaleEnvironment(const char* value);
    ~ScopedLocaleEnvironment();
    ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
    ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> previous_;
};

// Code a test runs in processes of its own (what two running copies of the
// program do to each other). Registered at namespace scope,
//   const test::Helper writer("profile-writer", [](const QStringList& args) { ...; return 0; });
// it runs when the test program is started as startHelper("profile-writer", args)
// starts it: with the isolated paths and settings of any test run, and its exit
// code and standard output for the test to check.
class Helper {
public:
    Helper(const char* name, std::function<int(const QStringList& args)> run);
};
// (A QProcess start is safe under the thread sanitiser too: see QtHandOvers.cpp's
// clone. Where the exit codes are all a test needs, runHelpers and SpawnedHelper
// start helpers without QProcess.)
std::unique_ptr<QProcess> startHelper(const QString& name, const QStringList& args);
// For the test main: whether the command line names a helper to run.
bool isHelperCommandLine(const QStringList& arguments);
// For the test main: runs the helper the command line names, if it names one.
std::optional<int> runHelperFromCommandLine(const QStringList& arguments);
// Starts one helper process per argument list, all at once, and waits for every one
// (up to `timeout`); returns their exit codes in the same order (-1 for a helper
// that crashed, could not start or did not finish).
std::vector<int> runHelpers(const QString& name, const std::vector<QStringList>& argumentLists,
                            std::chrono::milliseconds timeout = std::chrono::minutes(2));
// One helper started as runHelpers starts them, for a test whose event loop must go
// on while the helper works (waitUntil([&] { return helper.finished(); })).
// exitCode() is -1 until it has finished, and for a helper that crashed or could not
// start. A helper still running when this goes is killed.
class SpawnedHelper {
public:
    SpawnedHelper(const QString& name, const QStringList& args);
    ~SpawnedHelper();
    SpawnedHelper(const SpawnedHelper&) = delete;
    SpawnedHelper& operator=(const SpawnedHelper&) = delete;
    bool finished();
    int exitCode() const { return exitCode_; }

private:
    int pid_ = -1;
    bool finished_ = false;
    int exitCode_ = -1;
};

// Records the messages of one logging component ("SuperResolution" records the
// category "<bundle id>.SuperResolution") while it lives, for tests that compare
// log lines verbatim. Messages of other categories go to the previous handler.
// One recorder at a time; messages from any thread are recorded.
class LogRecorder {
public:
    explicit LogRecorder(const char* component);
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    QStringList lines() const;
    void clear();
};

// The bytes of a file; empty when it is missing or unreadable.
QByteArray readFile(const QString& path);
// Writes `bytes` as the whole content of `path`, making its folder first; true when
// every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes);

// Path of a checked-in fixture under tests/fixtures.
QString fixturePath(const QString& name);

}  // namespace quill::test
