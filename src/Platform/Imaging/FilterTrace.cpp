/*
 * Appends filter records to the innermost trace alive on the calling thread. Each trace remembers
 * the one active before it and restores it when destroyed, so traces can nest but must end in
 * reverse order, on the thread that made them.
 */
#include "Platform/Imaging/FilterTrace.h"

#include <cmath>

namespace quill {

namespace {
thread_local FilterTrace* activeTrace = nullptr;
}

bool FilterRecord::has(std::string_view parameter) const {
    for (const Parameter& p : parameters)
        if (p.name == parameter) return true;
    return false;
}

double FilterRecord::value(std::string_view parameter) const {
    for (const Parameter& p : parameters)
        if (p.name == parameter && !p.values.empty()) return p.values.front();
    return NAN;
}

std::vector<double> FilterRecord::values(std::string_view parameter) const {
    for (const Parameter& p : parameters)
        if (p.name == parameter) return p.values;
    return {};
}

FilterTrace::FilterTrace() : previous_(activeTrace) { activeTrace = this; }
FilterTrace::~FilterTrace() { activeTrace = previous_; }

// The pointer leads into records_, so a later record or clear can invalidate it.
const FilterRecord* FilterTrace::find(std::string_view name) const {
    for (const FilterRecord& r : records_)
        if (r.name == name) return &r;
    return nullptr;
}

int FilterTrace::count(std::string_view name) const {
    int n = 0;
    for (const FilterRecord& r : records_) n += r.name == name;
    return n;
}

std::vector<std::string> FilterTrace::names() const {
    std::vector<std::string> out;
    for (const FilterRecord& r : records_) out.push_back(r.name);
    return out;
}


void FilterTrace::record(std::string_view filter, std::initializer_list<Param> parameters) {
    if (!activeTrace) return;
    FilterRecord r;
    r.name = std::string(filter);
    // The values are copied because the arrays behind the initializer lists last only for the
    // call.
    for (const Param& p : parameters) r.parameters.push_back({p.name, std::vector<double>(p.values)});
    activeTrace->records_.push_back(std::move(r));
}

}  // namespace quill
