#include "Support/TestSupport.h"

#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

namespace quill::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

void processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TempDir::TempDir() : dir_(QDir::tempPath() + QStringLiteral("/quillmarrow-test-XXXXXX")) {}

IsolatedEnvironment::IsolatedEnvironment() : previousRoot_(AppPaths::testRoot()) {
    AppPaths::setTestRoot(dir_.path());
    defaults_ = std::make_unique<UserDefaults>(dir_.file(QStringLiteral("settings.ini")));
    UserDefaults::setStandardForTesting(defaults_.get());
}

IsolatedEnvironment::~IsolatedEnvironment() {
    UserDefaults::setStandardForTesting(nullptr);
    AppPaths::setTestRoot(previousRoot_);
}

QString fixturePath(const QString& name) { return QStringLiteral(QUILL_TEST_FIXTURES "/") + name; }

}  // namespace quill::test
