/*
 * Carries the support code for the test programs: event-loop waits, temporary folders, scoped
 * changes to process-wide state, helper processes and log capture. Much of it works by scope,
 * where a constructor changes something shared and the destructor undoes it. Code that changes the
 * environment first waits for the global thread pool, because pool work may be reading it. Helpers
 * are the same executable started again with a flag, which the test main looks up in a registry
 * filled during static initialisation. Folder clean-up goes through one tree removal, and a
 * listener run after each test uses the recorded makers to name what was left behind.
 */
#include "Support/TestSupport.h"

#include "Platform/AppPaths.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <ftw.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace quill::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        // Asks once more after the deadline, so a condition that came true during the last round
        // of events still counts.
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; this short sleep keeps the loop
        // from spinning while other threads work.
        QThread::usleep(200);
    }
    return true;
}

void processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Queues one task per pool thread and returns only when all of them hold their thread: with a
// maximum of 4, four tasks raise blocked_ to 4. There is no timeout, so pool work that never ends
// would keep this waiting forever.
PoolBlocker::PoolBlocker() {
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int i = 0; i < pool->maxThreadCount(); ++i) {
        pool->start([this] {
            std::unique_lock lock(mutex_);
            ++blocked_;
            changed_.notify_all();
            // Waiting gives up mutex_, which lets the other tasks count themselves in and the
            // constructor check the count.
            changed_.wait(lock, [this] { return released_; });
            --blocked_;
            changed_.notify_all();
        });
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this, pool] { return blocked_ == pool->maxThreadCount(); });
}

// The tasks use this object's mutex and condition, so it may not go before blocked_ is back at 0.
// Each task lowers the count and notifies while holding mutex_.
PoolBlocker::~PoolBlocker() {
    std::unique_lock lock(mutex_);
    released_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return blocked_ == 0; });
}

namespace {
// The listener finds leftovers by this prefix. The program's own root, "quillmarrow-tests-…", does
// not match it because an "s" stands where the last hyphen is.
const QString kTempDirPrefix = QStringLiteral("quillmarrow-test-");

// nftw hands its callback no context pointer, so openUp reports through this variable; removeTree
// resets it before each walk.
bool gUnreadableFolder = false;
// Adds read, write and search for the owner and keeps the other bits: 0555 becomes 0755. Links are
// not changed, since FTW_PHYS reports them as links and not as folders. Returning 0 keeps the walk
// going.
int openUp(const char* path, const struct stat* st, int type, FTW*) {
    if (type == FTW_D || type == FTW_DNR) ::chmod(path, (st->st_mode & 07777) | S_IRWXU);
    if (type == FTW_DNR) gUnreadableFolder = true;
    return 0;
}
// A failed removal does not stop the walk, so the rest still goes; removeTree checks at the end
// whether the path is gone.
int removeEntry(const char* path, const struct stat*, int, FTW*) {
    ::remove(path);
    return 0;
}
}  // namespace

bool removeTree(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at a link itself and not at its target, so a link to a folder is removed as a
    // single entry below. A path that does not exist counts as removed.
    if (::lstat(native.constData(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        // A folder that could not be read is opened up and walked again, one level further each time.
        for (int depth = 0; depth < 64; ++depth) {
            gUnreadableFolder = false;
            ::nftw(native.constData(), openUp, 16, FTW_PHYS);
            // Stops once a walk met no unreadable folder. Removal then walks with FTW_DEPTH,
            // contents before their folder, because a folder that still has entries cannot be
            // removed.
            if (!gUnreadableFolder) break;
        }
        ::nftw(native.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    } else {
        ::remove(native.constData());
    }
    return ::lstat(native.constData(), &st) != 0;
}

namespace {
// The test that made each TempDir, by folder name, for the report of one left behind.
std::mutex gMakersMutex;
std::map<QString, QString> gMakers;
}  // namespace

TempDir::TempDir() : dir_(QDir::tempPath() + QLatin1Char('/') + kTempDirPrefix + QStringLiteral("XXXXXX")) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // There is no current test outside a running one, as in suite set-up; such a folder gets no
    // maker.
    if (!test) return;
    std::lock_guard lock(gMakersMutex);
    gMakers[QFileInfo(dir_.path()).fileName()] =
        QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
}

TempDir::~TempDir() {
    if (dir_.isValid()) removeTree(dir_.path());
}

// root_ is made before TMPDIR changes, so it lies in the outer temporary folder and only later
// folders land inside it.
TemporaryFolders::TemporaryFolders(bool helper) : root_(QDir::tempPath() + QStringLiteral("/quillmarrow-tests-XXXXXX")) {
    if (helper) return;
    const QString temp = root_.filePath(QStringLiteral("temp"));
    QDir().mkpath(temp);
    // Copied, because the pointer from getenv may not survive the setenv below.
    if (const char* current = std::getenv("TMPDIR")) previousTemp_ = QByteArray(current);
    ::setenv("TMPDIR", QFile::encodeName(temp).constData(), 1);
    redirected_ = true;
}

TemporaryFolders::~TemporaryFolders() {
    if (redirected_) {
        if (previousTemp_)
            ::setenv("TMPDIR", previousTemp_->constData(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Work still running on the pool may be writing below the root: it ends first.
    QThreadPool::globalInstance()->waitForDone();
    if (root_.isValid()) removeTree(root_.path());
}

namespace {

// Fails a test that leaves one of its temporary folders behind (a TempDir that
// could not be removed, or one that work still running after the test made again),
// and removes what it left.
class LeftoverFolderCheck final : public ::testing::EmptyTestEventListener {
public:
    // Folders already there when a test starts, such as one held by its suite, are not blamed on
    // it.
    void OnTestStart(const ::testing::TestInfo&) override { before_ = folders(); }
    // Runs before the result is printed (end events go to the listeners in reverse order).
    void OnTestEnd(const ::testing::TestInfo&) override {
        QStringList left;
        for (const QString& name : folders()) {
            if (before_.contains(name)) continue;
            const QString path = QDir::tempPath() + QLatin1Char('/') + name;
            QStringList content;
            for (QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
                 it.hasNext() && content.size() < 5;)
                content << it.next().mid(path.size() + 1);
            QString maker;
            {
                std::lock_guard lock(gMakersMutex);
                const auto found = gMakers.find(name);
                if (found != gMakers.end()) maker = found->second;
            }
            // The three texts are put in together, so a "%2" inside a file name is not taken for a
            // placeholder.
            left << QStringLiteral("%1 (made by %2, holding [%3])").arg(name, maker, content.join(QStringLiteral(", ")));
            // Otherwise the next test would find the folder in its starting list and pass over it.
            removeTree(path);
        }
        if (!left.isEmpty())
            ADD_FAILURE() << "the test left temporary folders behind in " << QDir::tempPath().toStdString() << ": "
                          << left.join(QStringLiteral(", ")).toStdString();
    }

private:
    static QStringList folders() {
        return QDir(QDir::tempPath())
            .entryList({kTempDirPrefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }
    QStringList before_;
};

}  // namespace

// The listener list takes ownership and deletes the check.
void checkTemporaryFoldersAfterEachTest() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverFolderCheck);
}

IsolatedEnvironment::IsolatedEnvironment() : previousRoot_(AppPaths::testRoot()) {
    AppPaths::setTestRoot(dir_.path());
    defaults_ = std::make_unique<UserDefaults>(dir_.file(QStringLiteral("settings.json")));
    UserDefaults::setStandardForTesting(defaults_.get());
}

// Members go after this body in reverse order: the settings store first, then dir_, which removes
// the folder the store's file lies in.
IsolatedEnvironment::~IsolatedEnvironment() {
    // Work the test started on the pool may still resolve paths below the root
    // (the model folder, say) and make them again once it is gone: it ends first.
    QThreadPool::globalInstance()->waitForDone();
    UserDefaults::setStandardForTesting(nullptr);
    AppPaths::setTestRoot(previousRoot_);
}

void untilNoPoolWorkReadsTheEnvironment() { QThreadPool::globalInstance()->waitForDone(); }

// Keeps the name pointer without copying the text, so it must outlive the object; a string literal
// does. An empty previous_ means the variable was unset, which differs from set to an empty text.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* name, const char* value) : name_(name) {
    untilNoPoolWorkReadsTheEnvironment();
    if (const char* current = std::getenv(name)) previous_ = QByteArray(current);
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    untilNoPoolWorkReadsTheEnvironment();
    if (previous_)
        ::setenv(name_, previous_->constData(), 1);
    else
        ::unsetenv(name_);
}

// tzset makes the C library read TZ again, here and after the old value is back.
ScopedTimeZone::ScopedTimeZone(const char* tz) {
    untilNoPoolWorkReadsTheEnvironment();
    if (const char* current = std::getenv("TZ")) previous_ = QByteArray(current);
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    untilNoPoolWorkReadsTheEnvironment();
    if (previous_)
        ::setenv("TZ", previous_->constData(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

ScopedLocaleEnvironment::ScopedLocaleEnvironment(const char* value) {
    untilNoPoolWorkReadsTheEnvironment();
    // The first three take precedence over LANG for messages, so they have to be unset for LANG to
    // decide.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* current = std::getenv(name);
        previous_.emplace_back(name, current ? std::optional<QByteArray>(QByteArray(current)) : std::nullopt);
        ::unsetenv(name);
    }
    ::setenv("LANG", value, 1);
}

ScopedLocaleEnvironment::~ScopedLocaleEnvironment() {
    untilNoPoolWorkReadsTheEnvironment();
    for (const auto& [name, value] : previous_) {
        if (value)
            ::setenv(name, value->constData(), 1);
        else
            ::unsetenv(name);
    }
}

namespace {
const QString kHelperFlag = QStringLiteral("--run-test-helper");

// Helpers register from static initialisers in other source files, whose order is not fixed; a
// local static is built on first use, whichever comes first. A name registered twice keeps the
// later function.
std::map<QString, std::function<int(const QStringList&)>>& helpers() {
    static std::map<QString, std::function<int(const QStringList&)>> registered;
    return registered;
}
}  // namespace

Helper::Helper(const char* name, std::function<int(const QStringList& args)> run) {
    helpers()[QString::fromUtf8(name)] = std::move(run);
}

// Returns without waiting for the process to start or end. Its error output goes straight to the
// test program's, while standard output stays readable through the QProcess.
std::unique_ptr<QProcess> startHelper(const QString& name, const QStringList& args) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(), QStringList{kHelperFlag, name} + args);
    return process;
}

bool isHelperCommandLine(const QStringList& arguments) {
    return arguments.contains(kHelperFlag);
}

// For "prog --run-test-helper profile-writer a b" the flag is at 1, the name at 2, and the helper
// gets {a, b}. An unknown name gives exit code 2.
std::optional<int> runHelperFromCommandLine(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(kHelperFlag);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    const auto helper = helpers().find(arguments[at + 1]);
    if (helper == helpers().end()) return 2;
    return helper->second(arguments.mid(at + 2));
}

// Started with posix_spawn: many at once, from any thread, without an event loop, with
// only their exit codes kept.
namespace {

// The helper's process id, -1 when it could not start.
pid_t spawnHelper(const QString& name, const QStringList& arguments) {
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    // argv only points into these byte arrays, so they must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<QByteArray> words{program, kHelperFlag.toUtf8(), name.toUtf8()};
    for (const QString& argument : arguments) words.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns its error instead of setting errno, and pid is unspecified after a
    // failure, hence the reset to -1.
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A helper ended by a signal has no exit code and gives -1.
int helperExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

SpawnedHelper::SpawnedHelper(const QString& name, const QStringList& args) : pid_(spawnHelper(name, args)) {
    finished_ = pid_ < 0;
}

// Once finished() has collected the process its id may belong to another one, so it is not
// signalled then. Otherwise the waitpid after the kill keeps a zombie from staying behind.
SpawnedHelper::~SpawnedHelper() {
    if (finished_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

bool SpawnedHelper::finished() {
    if (finished_) return true;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return false;
    finished_ = true;
    // An exit status can be collected only once, so it is kept here and later calls return early.
    // If waitpid itself fails, the helper counts as finished with -1.
    exitCode_ = done == pid_ ? helperExitCode(status) : -1;
    return true;
}

std::vector<int> runHelpers(const QString& name, const std::vector<QStringList>& argumentLists,
                            std::chrono::milliseconds timeout) {
    std::vector<pid_t> children;
    for (const QStringList& arguments : argumentLists) children.push_back(spawnHelper(name, arguments));
    // One deadline serves all helpers together. They are collected in list order; one that ends
    // early keeps its exit status until its turn comes.
    QDeadlineTimer deadline(timeout);
    std::vector<int> results;
    for (const pid_t pid : children) {
        int status = 0;
        pid_t done = pid < 0 ? -1 : 0;
        while (done == 0) {
            done = waitpid(pid, &status, WNOHANG);
            // waitpid is asked before the deadline is checked, so a helper that ended in time
            // keeps its code even if its turn comes late.
            if (done == 0 && deadline.hasExpired()) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                done = -1;
            } else if (done == 0) {
                QThread::msleep(5);
            }
        }
        results.push_back(done == pid ? helperExitCode(status) : -1);
    }
    return results;
}

QString fixturePath(const QString& name) {
    return QStringLiteral(QUILL_TEST_FIXTURES "/") + name;
}

namespace {
std::mutex gLogMutex;
QString gLogCategory;
QStringList gLogLines;
QtMessageHandler gPreviousHandler = nullptr;

// Recorded messages are not passed on. The lock is released before the previous handler runs, so
// that handler may log without a deadlock.
void recordLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        std::lock_guard lock(gLogMutex);
        if (context.category && QLatin1String(context.category) == gLogCategory) {
            gLogLines << message;
            return;
        }
    }
    if (gPreviousHandler) gPreviousHandler(type, context, message);
}
}  // namespace

// A message handler is a plain function, so the recorder's state lives in globals. Holding the
// lock during installation makes messages from other threads wait until the previous handler is
// stored.
LogRecorder::LogRecorder(const char* component) {
    std::lock_guard lock(gLogMutex);
    gLogCategory = QLatin1String(logCategory(component).categoryName());
    gLogLines.clear();
    gPreviousHandler = qInstallMessageHandler(recordLogMessage);
}

LogRecorder::~LogRecorder() {
    qInstallMessageHandler(gPreviousHandler);
    std::lock_guard lock(gLogMutex);
    gLogCategory.clear();
    gLogLines.clear();
}

QStringList LogRecorder::lines() const {
    std::lock_guard lock(gLogMutex);
    return gLogLines;
}

void LogRecorder::clear() {
    std::lock_guard lock(gLogMutex);
    gLogLines.clear();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    // The result is not checked here: without the folder, opening the file fails and the function
    // returns false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace quill::test
