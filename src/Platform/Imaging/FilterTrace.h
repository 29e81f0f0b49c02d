#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A record of the filters applied while building images, for tests.
//
// While a FilterTrace exists on a thread, every filter built on that thread records
// its name and parameters, in order:
//
//   FilterTrace trace;
//   auto out = pipeline.applyTone(image, adjustments);
//   ASSERT_TRUE(trace.find("exposureAdjust"));
//   EXPECT_DOUBLE_EQ(trace.find("exposureAdjust")->value("ev"), 2.5);
//
// A filter records only when it actually adds to the graph: a neutral filter that
// returns its input records nothing. Without a trace, recording costs one
// thread-local test and allocates nothing.
namespace quill {

struct FilterRecord {
    struct Parameter {
        std::string name;
        std::vector<double> values;
    };
    std::string name;
    std::vector<Parameter> parameters;

    bool has(std::string_view parameter) const;
    // First value of a parameter (NaN when absent).
    double value(std::string_view parameter) const;
    // All values of a vector parameter (empty when absent).
    std::vector<double> values(std::string_view parameter) const;
};

class FilterTrace {
public:
    FilterTrace();
    ~FilterTrace();
    FilterTrace(const FilterTrace&) = delete;
    FilterTrace& operator=(const FilterTrace&) = delete;

    const std::vector<FilterRecord>& records() const { return records_; }
    // First record with that name, or null.
    const FilterRecord* find(std::string_view name) const;
    int count(std::string_view name) const;
    std::vector<std::string> names() const;
    void clear() { records_.clear(); }

    struct Param {
        const char* name;
        std::initializer_list<double> values;
    };
    // Called by filters; does nothing unless a trace is active on this thread.
    static void record(std::string_view filter, std::initializer_list<Param> parameters = {});

private:
    std::vector<FilterRecord> records_;
    FilterTrace* previous_;
};

}  // namespace quill
