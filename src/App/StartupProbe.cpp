/*
 * Times the launch with one static clock that begin() starts and mark() reads.
 * finishAtFirstExposure() puts a filter on the application, which prints the last two marks and
 * then ends the event loop.
 */
#include "App/StartupProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace quill::StartupProbe {
namespace {

QElapsedTimer& clock() {
    static QElapsedTimer timer;
    return timer;
}

class ExposureWatch final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose || done_) return false;
        auto* window = qobject_cast<QWindow*>(watched);
        // Qt also sends Expose when a window stops being exposed, so the state itself is checked.
        if (!window || !window->isExposed()) return false;
        done_ = true;
        mark("exposed");
        QTimer::singleShot(0, qApp, [] {
            mark("idle");
            QCoreApplication::exit(0);
        });
        return false;
    }

private:
    bool done_ = false;
};

}  // namespace

void begin() { clock().start(); }

bool enabled() {
    // The environment is read once, at the first call; later changes have no effect.
    static const bool on = [] {
        const QByteArray value = qgetenv("QUILL_STARTUP_PROBE");
        return !value.isEmpty() && value != "0";
    }();
    return on;
}

void mark(const char* name) {
    if (!enabled() || !clock().isValid()) return;
    // Nanoseconds become milliseconds: 12345678 prints as 12.346.
    std::fprintf(stderr, "startup %s %.3f\n", name, static_cast<double>(clock().nsecsElapsed()) / 1e6);
    std::fflush(stderr);
}

void finishAtFirstExposure() {
    if (!enabled() || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(new ExposureWatch(QCoreApplication::instance()));
}

}  // namespace quill::StartupProbe
