#include "Support/TestSupport.h"

#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <cstdlib>
#include <ctime>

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

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    if (const char* current = std::getenv("TZ")) previous_ = QByteArray(current);
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (previous_)
        ::setenv("TZ", previous_->constData(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

QString fixturePath(const QString& name) { return QStringLiteral(QUILL_TEST_FIXTURES "/") + name; }

}  // namespace quill::test
