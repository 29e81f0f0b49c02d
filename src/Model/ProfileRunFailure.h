#pragma once
#include <QString>

namespace quill {

// Why running a profile on the open photo failed.
struct ProfileRunFailure {
    enum class Kind {
        lutMissing,           // the LUT of the profile's LUT step is not in the library
        colorizeUnavailable,  // colourisation cannot run here
        colorizeFailed,       // colourisation ran and failed
        stepFailed,           // a denoise or restore step was refused, failed or could not start
    };
    Kind kind = Kind::colorizeFailed;
    QString lutName;     // lutMissing: the display name the step kept
    QString stepStatus;  // stepFailed: the status text the step showed, in the language of that moment

    static ProfileRunFailure lutMissing(QString name) { return {Kind::lutMissing, std::move(name), {}}; }
    static ProfileRunFailure colorizeUnavailable() { return {Kind::colorizeUnavailable, {}, {}}; }
    static ProfileRunFailure colorizeFailed() { return {Kind::colorizeFailed, {}, {}}; }
    static ProfileRunFailure stepFailed(QString status) { return {Kind::stepFailed, {}, std::move(status)}; }

    // The status line's message, in the current language.
    QString message() const;

    bool operator==(const ProfileRunFailure&) const = default;
};

}  // namespace quill
