// quillmarrow-decoder: the application's decode worker. It reads requests on its
// standard input and answers on its standard output (Render/DecodeWorkerProtocol.h)
// within the limits it sets itself first (Render/DecodeWorkerLimits.h). The
// application starts it (Render/DecodeWorkerPool.h); it is not meant to be run by hand.
#include "Render/DecodeWorkerService.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// --memory-mib=N and --cpu-seconds=N, each 1 … 65536; anything else keeps the default.
quill::decodeworker::Limits limitsFrom(int argc, char** argv) {
    quill::decodeworker::Limits limits;
    for (int i = 1; i < argc; ++i) {
        const auto valueOf = [&](const char* name) -> long {
            const std::size_t length = std::strlen(name);
            if (std::strncmp(argv[i], name, length) != 0) return 0;
            const long value = std::strtol(argv[i] + length, nullptr, 10);
            return value >= 1 && value <= 65536 ? value : 0;
        };
        if (const long mib = valueOf("--memory-mib=")) limits.memoryBudgetMiB = mib;
        if (const long seconds = valueOf("--cpu-seconds=")) limits.cpuSeconds = int(seconds);
    }
    return limits;
}

}  // namespace

int main(int argc, char** argv) {
    // The protocol keeps pipes of its own: a library that prints to standard output
    // writes to the error stream instead, and one that reads standard input reads nothing.
    const int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (input < 0 || output < 0) return 1;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    if (const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC); nothing >= 0) ::dup2(nothing, STDIN_FILENO);

    QCoreApplication application(argc, argv);  // Qt's image readers find their plug-ins through it
    const quill::decodeworker::Limits limits = limitsFrom(argc, argv);
    quill::decodeworker::applyDecodeWorkerLimits(limits);
    return quill::decodeworker::serveDecodeRequests(input, output, limits);
}
