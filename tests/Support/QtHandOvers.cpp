#include "Support/QtHandOvers.h"

#if defined(__SANITIZE_THREAD__)
#include <QFutureInterfaceBase>
#include <QMetaMethod>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>
#include <sched.h>

#include <array>
#include <cstddef>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>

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

// The addresses a queued signal's hand-overs are marked on: one per sender and signal,
// hashed into a table (two signals sharing a slot are ordered with each other, rarely).
std::array<char, std::size_t(1) << 16> signalKeys;

void* signalKey(const QObject* sender, int signalIndex) {
    std::uint64_t hash = reinterpret_cast<std::uintptr_t>(sender) ^ (std::uint64_t(unsigned(signalIndex)) << 48);
    hash *= 0x9E3779B97F4A7C15ULL;
    return &signalKeys[(hash >> 40) % signalKeys.size()];
}

// A queued call's event (Qt 6.4's QAbstractMetaCallEvent, whose header is private): the
// sender and the index of the signal that queued it. The layout is checked against Qt's
// destructor (it releases the semaphore at offset 32, and frees 40 bytes).
struct MetaCallEventView {
    std::byte event[sizeof(QEvent)];
    int signalId;
    const QObject* sender;
    void* semaphore;
};
static_assert(sizeof(QEvent) == 16 && offsetof(MetaCallEventView, semaphore) == 32 && sizeof(MetaCallEventView) == 40);

const MetaCallEventView& metaCallOf(const QEvent* event) {
    return *reinterpret_cast<const MetaCallEventView*>(event);
}

// A function started on a pool goes wrapped, and the wrapper is the key of its
// hand-over: the start releases it once it is made, and the pool thread acquires it
// before the function reads anything. (Too large for std::function's own buffer, it
// stays where it was made while Qt moves the std::function.)
// Its end, like every pool task's, releases the pool, for QThreadPool::waitForDone().
class HandedOverFunction {
public:
    HandedOverFunction(std::function<void()>&& function, QThreadPool* pool)
        : function_(std::move(function)), pool_(pool) {}
    void operator()() {
        __tsan_acquire(this);
        function_();
        __tsan_release(pool_);
    }

private:
    std::function<void()> function_;
    QThreadPool* pool_;
};

std::function<void()> startingAfterHandOver(std::function<void()>&& function, QThreadPool* pool) {
    std::function<void()> handed = HandedOverFunction(std::move(function), pool);
    __tsan_release(handed.target<HandedOverFunction>());
    return handed;
}

// A runnable started on a pool (a QtConcurrent task), wrapped the same way: the start
// releases the wrapper, which acquires itself in the pool thread before the task runs.
// The task's future is told the wrapper as its runnable, so that a thread waiting for
// the future still takes the task off the queue and runs it itself, as Qt does.
class HandedOverRunnable final : public QRunnable {
public:
    explicit HandedOverRunnable(QRunnable* task) : task_(task) { setAutoDelete(true); }
    void startOn(QThreadPool* pool) { pool_ = pool; }
    ~HandedOverRunnable() override {
        // A task taken off the queue unrun (QThreadPool::clear) goes as Qt would let it go.
        if (!ran_ && task_->autoDelete()) delete task_;
    }
    HandedOverRunnable(const HandedOverRunnable&) = delete;
    HandedOverRunnable& operator=(const HandedOverRunnable&) = delete;
    QRunnable* task() const { return task_; }
    // Lets go of the task unrun, leaving it to its caller.
    void forget() { ran_ = true; }

    void run() override {
        __tsan_acquire(this);
        ran_ = true;
        // As Qt's pool threads do: whether the task goes is read before it runs.
        const bool owned = task_->autoDelete();
        task_->run();
        if (owned) delete task_;
        __tsan_release(pool_);
    }

private:
    QRunnable* task_;
    QThreadPool* pool_ = nullptr;
    bool ran_ = false;
};

// QtConcurrent tells the future its runnable just before it starts it on the pool, in
// the same thread: the wrapper made for the first is the one started by the second.
thread_local HandedOverRunnable* wrappedForStart = nullptr;

HandedOverRunnable* wrapped(QRunnable* task) {
    if (!wrappedForStart || wrappedForStart->task() != task) wrappedForStart = new HandedOverRunnable(task);
    return wrappedForStart;
}

HandedOverRunnable* wrappedToStart(QRunnable* task, QThreadPool* pool) {
    HandedOverRunnable* handed = wrapped(task);
    wrappedForStart = nullptr;
    handed->startOn(pool);
    __tsan_release(handed);
    return handed;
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

void QFutureInterfaceBase::setRunnable(QRunnable* runnable) {
    static const auto own =
        qtOwn<void (*)(QFutureInterfaceBase*, QRunnable*)>("_ZN20QFutureInterfaceBase11setRunnableEP9QRunnable");
    own(this, runnable ? wrapped(runnable) : nullptr);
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

void QThreadPool::start(std::function<void()> function, int priority) {
    static const auto own =
        qtOwn<void (*)(QThreadPool*, std::function<void()>, int)>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    own(this, startingAfterHandOver(std::move(function), this), priority);
}

bool QThreadPool::tryStart(std::function<void()> function) {
    static const auto own =
        qtOwn<bool (*)(QThreadPool*, std::function<void()>)>("_ZN11QThreadPool8tryStartESt8functionIFvvEE");
    return own(this, startingAfterHandOver(std::move(function), this));
}

void QThreadPool::start(QRunnable* runnable, int priority) {
    static const auto own = qtOwn<void (*)(QThreadPool*, QRunnable*, int)>("_ZN11QThreadPool5startEP9QRunnablei");
    own(this, runnable ? wrappedToStart(runnable, this) : nullptr, priority);
}

bool QThreadPool::tryStart(QRunnable* runnable) {
    static const auto own = qtOwn<bool (*)(QThreadPool*, QRunnable*)>("_ZN11QThreadPool8tryStartEP9QRunnable");
    if (!runnable) return own(this, runnable);
    HandedOverRunnable* handed = wrappedToStart(runnable, this);
    if (own(this, handed)) return true;
    // Not started: the caller keeps its runnable, and the wrapper lets go of it unrun.
    handed->forget();
    delete handed;
    return false;
}

// Qt returns from waitForDone once every task started on the pool has ended, under the
// pool's mutex: each task's end released the pool.
bool QThreadPool::waitForDone(int msecs) {
    static const auto own = qtOwn<bool (*)(QThreadPool*, int)>("_ZN11QThreadPool11waitForDoneEi");
    const bool done = own(this, msecs);
    if (done) __tsan_acquire(this);
    return done;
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
    // Qt numbers the signal among all of the class's signals, its bases' first.
    int signalOffset = 0;
    for (const QMetaObject* base = meta->superClass(); base; base = base->superClass()) {
        for (int method = base->methodOffset(); method < base->methodCount(); ++method)
            if (base->method(method).methodType() == QMetaMethod::Signal) ++signalOffset;
    }
    __tsan_release(signalKey(sender, signalOffset + localIndex));
    own(sender, meta, localIndex, arguments);
}

void QMetaObject::activate(QObject* sender, int signalOffset, int localIndex, void** arguments) {
    static const auto own = qtOwn<void (*)(QObject*, int, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    __tsan_release(signalKey(sender, signalOffset + localIndex));
    own(sender, signalOffset, localIndex, arguments);
}

namespace {

// A slot object invoked through QMetaObject::invokeMethod, wrapped: its own address
// carries the hand-over from the calling thread to the call, and from the call to its
// destruction (by whichever thread drops the last reference, under Qt's own atomics).
// A blocking call's caller acquires what the call released on `blockingCaller`.
class HandedOverSlot final : public QtPrivate::QSlotObjectBase {
public:
    HandedOverSlot(QtPrivate::QSlotObjectBase* inner, const void* blockingCaller)
        : QSlotObjectBase(&operate), inner_(inner), blockingCaller_(blockingCaller) {}

private:
    static void operate(int which, QSlotObjectBase* self, QObject* receiver, void** arguments, bool* answer) {
        auto* slot = static_cast<HandedOverSlot*>(self);
        switch (which) {
            case Call:
                __tsan_acquire(slot);
                slot->inner_->call(receiver, arguments);
                if (slot->blockingCaller_) __tsan_release(const_cast<void*>(slot->blockingCaller_));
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
    const void* blockingCaller_;
};

}  // namespace

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* result) {
    static const auto own = qtOwn<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    char blockingCaller = 0;
    auto* handed = new HandedOverSlot(slot, type == Qt::BlockingQueuedConnection ? &blockingCaller : nullptr);
    __tsan_release(handed);
    const bool invoked = own(object, handed, type, result);
    // A blocking call returns once the call is done.
    if (type == Qt::BlockingQueuedConnection) __tsan_acquire(&blockingCaller);
    return invoked;
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority) {
    static const auto own =
        qtOwn<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(event);
    own(receiver, event, priority);
}

void QObject::deleteLater() {
    static const auto own = qtOwn<void (*)(QObject*)>("_ZN7QObject11deleteLaterEv");
    __tsan_release(this);
    own(this);
}

// QProcess starts its child with a clone that shares this process's memory and the
// starting thread's thread-local state until the child executes the program
// (CLONE_VM | CLONE_VFORK). The sanitiser's clone interceptor does its fork bookkeeping
// in that child as if the child had memory of its own, so the starting thread's state
// is undone twice: from then on the sanitiser ignores that thread's locks (every later
// hand-over through a mutex by that thread reads as a race) or, when other threads
// exist, all its accesses, and the next thread started ends the program ("starting new
// threads after multi-threaded fork"). A clone that shares memory copies nothing for
// the sanitiser to follow, and the child only runs Qt's code, unchecked, until it
// executes: it goes straight to the C library's clone. Any other clone goes through
// the interceptor.
extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) noexcept {
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto found = [](void* definition) {
        if (!definition) {
            std::fprintf(stderr, "QtHandOvers: no clone to call\n");
            std::abort();
        }
        return reinterpret_cast<Clone>(definition);
    };
    static const Clone intercepted = found(dlsym(RTLD_NEXT, "clone"));
    static void* const library = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    static const Clone own = found(library ? dlsym(library, "clone") : nullptr);
    // The optional arguments, read as the C library's clone reads them.
    va_list rest;
    va_start(rest, argument);
    void* parentTid = va_arg(rest, void*);
    void* tls = va_arg(rest, void*);
    void* childTid = va_arg(rest, void*);
    va_end(rest);
    return ((flags & CLONE_VM) ? own : intercepted)(function, stack, flags, argument, parentTid, tls, childTid);
}

bool quill::test::TestApplication::notify(QObject* receiver, QEvent* event) {
    // The event's own hand-over (posted by our code), or its queued signal's, or the
    // deferred deletion asked of its receiver.
    __tsan_acquire(event);
    if (event->type() == QEvent::MetaCall) {
        const MetaCallEventView& call = metaCallOf(event);
        if (call.sender && call.signalId >= 0) __tsan_acquire(signalKey(call.sender, call.signalId));
    } else if (event->type() == QEvent::DeferredDelete) {
        __tsan_acquire(receiver);
    }
    return QApplication::notify(receiver, event);
}

#endif
