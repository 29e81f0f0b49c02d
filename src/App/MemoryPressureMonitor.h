#pragma once
#include <functional>
#include <vector>

namespace quill {
class MemoryPressureSource;
}

// What the application does when the system runs short of memory: it drops the
// models and results that can always be loaded or computed again, then lets the
// editors and the workspaces shed their own (pixel-bake undo entries, thumbnails).
//
// start(): creates the process's MemoryPressureSource once (under a lock: two
// threads starting at once make one source); later calls do nothing. The source
// lives until the process ends.
//
// handle(), for each event, warning and critical alike, on a pool thread:
//   1. log "Memory pressure: purging regenerable caches" (category "MemoryPressure");
//   2. run the purges in order, each through its service's own release function,
//      which takes that service's lock alone (never two at once): the denoise
//      model, the deblur models, the colourisation model, the inpainting resolver,
//      the super-resolution models, the depth resolver, the lens blur's depth model,
//      the lens blur's depth and subject results, and the segmentation models;
//      a model a running job holds stays alive for that job, the next use loads it
//      again;
//   3. malloc_trim(0), so freed pages go back to the system;
//   4. a crash-reporter breadcrumb: warning, category "memory", "Memory pressure:
//      purged ML caches" (dropped when no reporter runs);
//   5. queues notifyMainActor() on the main thread and returns without waiting.
// notifyMainActor(), main thread: posts "Quillmarrow.didReceiveMemoryPressure"
// (no user info; every editor observes it), then calls handleMemoryPressure() on
// each live workspace in the registry's order (none without a main window); while
// the application is active (one of its windows has the focus), each then reloads its thumbnails at once
// (reloadThumbnailsIfNeeded: the cells on screen load again), otherwise the scene
// does so when the application next becomes active.
//
// Nothing here fails: a cache that was never filled is emptied all the same, and
// repeated events repeat the whole sequence.
namespace quill::MemoryPressureMonitor {

struct Purge {
    const char* name;
    std::function<void()> run;
};

void start();
// The running source, or null before start().
const MemoryPressureSource* source();

void handle();
void notifyMainActor();
// What an event from the source does: handle() on a pool thread.
void simulate();

// The purges of step 2, in order.
std::vector<Purge> standardPurges();
// Replaces the purges handle() runs (tests); an empty list restores the standard ones.
void setPurgesForTesting(std::vector<Purge> purges);
// While set, the running source's events are dropped, so that a test counts only
// the events it simulates (the machine's own pressure can fire at any time).
void setSourceEventsIgnoredForTesting(bool ignored);

}  // namespace quill::MemoryPressureMonitor
