#include "Support/QtHandOvers.h"

#if defined(__SANITIZE_THREAD__)
#include <QFutureInterfaceBase>
#include <QThread>
#include <QThreadPool>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

// Each definition below replaces, for our code, the Qt function of the same name; Qt's
// own is found past this program (RTLD_NEXT) by its symbol.
namespace {

template <typename Function>
Function qtOwn(const char* symbol) {
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found) {
        std::fprintf(stderr, "QtHandOvers: Qt has no %s\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

// The address a future's hand-overs are marked on: its shared state's mutex, the same
// for every copy of the future.
void* stateOf(const QFutureInterfaceBase* future) {
    return &future->mutex();
}

// The address every event hand-over is marked on.
char events;

// The address every function handed to a thread pool is marked on (Qt's pool queues
// each start after every earlier one under one mutex). The function that runs in the
// pool acquires it before it reads anything of its own.
char poolStarts;

std::function<void()> startingAfterHandOver(std::function<void()>&& function) {
    return [function = std::move(function)] {
        __tsan_acquire(&poolStarts);
        function();
    };
}

}  // namespace

void QFutureInterfaceBase::reportStarted() {
    static const auto own = qtOwn<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase13reportStartedEv");
    __tsan_release(stateOf(this));
    own(this);
}

void QFutureInterfaceBase::reportResultsReady(int begin, int end) {
    static const auto own =
        qtOwn<void (*)(QFutureInterfaceBase*, int, int)>("_ZN20QFutureInterfaceBase18reportResultsReadyEii");
    __tsan_release(stateOf(this));
    own(this, begin, end);
}

void QFutureInterfaceBase::reportFinished() {
    static const auto own = qtOwn<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    __tsan_release(stateOf(this));
    own(this);
}

void QFutureInterfaceBase::reportCanceled() {
    static const auto own = qtOwn<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportCanceledEv");
    __tsan_release(stateOf(this));
    own(this);
}

void QFutureInterfaceBase::reportException(const QException& exception) {
    static const auto own = qtOwn<void (*)(QFutureInterfaceBase*, const QException&)>(
        "_ZN20QFutureInterfaceBase15reportExceptionERK10QException");
    __tsan_release(stateOf(this));
    own(this, exception);
}

void QFutureInterfaceBase::reportException(std::exception_ptr exception) {
    static const auto own = qtOwn<void (*)(QFutureInterfaceBase*, std::exception_ptr)>(
        "_ZN20QFutureInterfaceBase15reportExceptionENSt15__exception_ptr13exception_ptrE");
    __tsan_release(stateOf(this));
    own(this, std::move(exception));
}

bool QFutureInterfaceBase::isCanceled() const {
    static const auto own = qtOwn<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    const bool answer = own(this);
    __tsan_acquire(stateOf(this));
    return answer;
}

bool QFutureInterfaceBase::isFinished() const {
    static const auto own = qtOwn<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isFinishedEv");
    const bool answer = own(this);
    __tsan_acquire(stateOf(this));
    return answer;
}

bool QFutureInterfaceBase::isResultReadyAt(int index) const {
    static const auto own =
        qtOwn<bool (*)(const QFutureInterfaceBase*, int)>("_ZNK20QFutureInterfaceBase15isResultReadyAtEi");
    const bool answer = own(this, index);
    __tsan_acquire(stateOf(this));
    return answer;
}

void QFutureInterfaceBase::waitForResult(int index) {
    static const auto own = qtOwn<void (*)(QFutureInterfaceBase*, int)>("_ZN20QFutureInterfaceBase13waitForResultEi");
    own(this, index);
    __tsan_acquire(stateOf(this));
}

void QFutureInterfaceBase::waitForFinished() {
    static const auto own = qtOwn<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    own(this);
    __tsan_acquire(stateOf(this));
}

void QThreadPool::start(std::function<void()> function, int priority) {
    static const auto own =
        qtOwn<void (*)(QThreadPool*, std::function<void()>, int)>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    auto handed = startingAfterHandOver(std::move(function));
    __tsan_release(&poolStarts);
    own(this, std::move(handed), priority);
}

bool QThreadPool::tryStart(std::function<void()> function) {
    static const auto own =
        qtOwn<bool (*)(QThreadPool*, std::function<void()>)>("_ZN11QThreadPool8tryStartESt8functionIFvvEE");
    auto handed = startingAfterHandOver(std::move(function));
    __tsan_release(&poolStarts);
    return own(this, std::move(handed));
}

// The last holder of a future's results destroys them: each holder releases the state
// as it lets go, and the last acquires it once it has.
bool QFutureInterfaceBase::derefT() const noexcept {
    static const auto own = qtOwn<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase6derefTEv");
    __tsan_release(stateOf(this));
    const bool held = own(this);
    if (!held) __tsan_acquire(stateOf(this));
    return held;
}

void QThread::start(Priority priority) {
    static const auto own = qtOwn<void (*)(QThread*, Priority)>("_ZN7QThread5startENS_8PriorityE");
    // The thread emits finished() itself, after run(); a connection per start, gone with the thread.
    QObject::connect(
        this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    own(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline) {
    static const auto own = qtOwn<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool finished = own(this, deadline);
    if (finished) __tsan_acquire(this);
    return finished;
}

bool QThread::isFinished() const {
    static const auto own = qtOwn<bool (*)(const QThread*)>("_ZNK7QThread10isFinishedEv");
    const bool finished = own(this);
    if (finished) __tsan_acquire(const_cast<QThread*>(this));
    return finished;
}

void QMetaObject::activate(QObject* sender, const QMetaObject* meta, int localIndex, void** arguments) {
    static const auto own =
        qtOwn<void (*)(QObject*, const QMetaObject*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&events);
    own(sender, meta, localIndex, arguments);
}

void QMetaObject::activate(QObject* sender, int signalOffset, int localIndex, void** arguments) {
    static const auto own = qtOwn<void (*)(QObject*, int, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    __tsan_release(&events);
    own(sender, signalOffset, localIndex, arguments);
}

namespace {

// A slot object invoked through QMetaObject::invokeMethod, wrapped: the thread that
// destroys it (whichever drops the last reference, under Qt's own atomics) acquires
// what the thread that called it released after the call.
class HandedOverSlot final : public QtPrivate::QSlotObjectBase {
public:
    explicit HandedOverSlot(QtPrivate::QSlotObjectBase* inner) : QSlotObjectBase(&operate), inner_(inner) {}

private:
    static void operate(int which, QSlotObjectBase* self, QObject* receiver, void** arguments, bool* answer) {
        auto* slot = static_cast<HandedOverSlot*>(self);
        switch (which) {
            case Call:
                slot->inner_->call(receiver, arguments);
                __tsan_release(slot);
                break;
            case Destroy:
                __tsan_acquire(slot);
                slot->inner_->destroyIfLastRef();
                delete slot;
                break;
            default:
                *answer = slot->inner_->compare(arguments);
                break;
        }
    }
    QtPrivate::QSlotObjectBase* inner_;
};

}  // namespace

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* result) {
    static const auto own = qtOwn<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    auto* handed = new HandedOverSlot(slot);
    __tsan_release(&events);
    const bool invoked = own(object, handed, type, result);
    // A blocking call returns once the event is done with, after its delivery released.
    __tsan_acquire(&events);
    return invoked;
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority) {
    static const auto own =
        qtOwn<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(&events);
    own(receiver, event, priority);
}

bool quill::test::TestApplication::notify(QObject* receiver, QEvent* event) {
    __tsan_acquire(&events);
    const bool handled = QApplication::notify(receiver, event);
    __tsan_release(&events);
    return handled;
}

#endif
