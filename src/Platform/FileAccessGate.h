#pragma once
#include <QString>

#include <atomic>
#include <cstdint>

// Access to a folder or file the user granted, in place of the platform's
// security-scoped access. Here every readable path is open to the program, so
// starting access only answers whether the path can be used: a folder that
// exists and can be listed and entered (read and execute permission), or a file
// that exists and can be read. Stopping gives nothing back.
//
// Callers still pair every successful start with a stop, as the platform asks;
// the counters let tests check that they do.
//
// Threads: any thread (folder-tree scans start and stop access off the main
// thread). One gate serves the process (shared(), made on first use); tests
// install their own.
namespace quill {

class FileAccessGate {
public:
    virtual ~FileAccessGate() = default;

    // True when `path` exists and is readable (a folder: listable and enterable).
    virtual bool startAccessing(const QString& path);
    virtual void stopAccessing(const QString& path);

    std::int64_t startedCount() const { return started_.load(); }  // successful starts
    std::int64_t stoppedCount() const { return stopped_.load(); }

    static FileAccessGate& shared();
    // Replaces the shared gate (nullptr restores the default one).
    static void setSharedForTesting(FileAccessGate* gate);

protected:
    std::atomic<std::int64_t> started_{0};
    std::atomic<std::int64_t> stopped_{0};
};

}  // namespace quill
