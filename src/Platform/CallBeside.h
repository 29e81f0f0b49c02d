#pragma once
#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

// `call` run on a thread of its own, its result taken with get(); where no thread can
// be started (the process is at its limit of threads or memory), it runs on the
// thread that calls get(), so the work is done either way, only not side by side.
namespace quill {

template <typename Call>
std::future<std::invoke_result_t<Call>> callBeside(Call call) {
    try {
        return std::async(std::launch::async, call);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(call));
    }
}

}  // namespace quill
