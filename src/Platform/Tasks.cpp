#include "Platform/Tasks.h"

namespace quill {

QCoro::Task<> TaskHandle::wait() const {
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->finished; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    if (!state_) co_return;
    Awaiter awaiter{state_};  // named: keeps the awaiter alive across the suspension
    co_await awaiter;
}

}  // namespace quill
