/*
 * Keeps one counter for the whole process and signals its changes, with increment() going through
 * setGeneration().
 */
#include "Platform/MacCommandMenuState.h"

#include "Platform/Observable.h"

#include <QCoreApplication>

namespace quill {

MacCommandMenuState& MacCommandMenuState::shared() {
    static MacCommandMenuState* const state = [] {
        auto* s = new MacCommandMenuState;
        // The first call may come from another thread, so the object is moved to the
        // application's. Without an application it stays on the creating thread.
        if (auto* app = QCoreApplication::instance()) s->moveToThread(app->thread());
        return s;
    }();
    return *state;
}

void MacCommandMenuState::setGeneration(qint64 generation) {
    if (setIfChanged(generation_, generation)) Q_EMIT generationChanged(generation_);
}

void MacCommandMenuState::increment() {
    // Unsigned addition wraps where signed addition would overflow.
    setGeneration(static_cast<qint64>(static_cast<quint64>(generation_) + 1u));
}

}  // namespace quill
