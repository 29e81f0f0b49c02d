#pragma once
#include <QString>

#include <variant>

// What the film-LUT pack's flow sheet shows: the progress screen with a message
// the library window has already localised ("lut.gmic.downloading",
// "lut.gmic.unpacking", "lut.gmic.importing"), or the category picker over the
// unpacked pack's luts folder. The window keeps an optional GMICFlowSheet; the
// sheet is shown exactly while one is present. A value; any thread.
namespace quill {

struct GMICFlowSheet {
    struct Progress {
        QString message;
        bool operator==(const Progress&) const = default;
    };
    struct Categories {
        QString lutsDirectory;
        bool operator==(const Categories&) const = default;
    };
    using Step = std::variant<Progress, Categories>;

    Step step;

    static GMICFlowSheet progress(QString message) { return {Progress{std::move(message)}}; }
    static GMICFlowSheet categories(QString lutsDirectory) { return {Categories{std::move(lutsDirectory)}}; }
    const Progress* progressStep() const { return std::get_if<Progress>(&step); }
    const Categories* categoriesStep() const { return std::get_if<Categories>(&step); }

    bool operator==(const GMICFlowSheet&) const = default;
};

}  // namespace quill
