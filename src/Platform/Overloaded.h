#pragma once

// One callable out of several lambdas, for std::visit over a variant:
//   std::visit(Overloaded{[](const A&) { … }, [](const B&) { … }}, value);
// The deduction guide is spelled out: clang (unlike g++) does not deduce an
// aggregate's template arguments from its bases without one.
namespace quill {

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace quill
