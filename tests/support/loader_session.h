#pragma once
// The background loader for one test: started with the kernel services it needs, stopped
// when the session ends, which then checks that no thread is left and no block of the
// package code leaks. Completions of a named event are collected and waited for with a
// time limit.

#include <cstdint>
#include <string>

#include "platform/kernel/files/background_loader.h"
#include "support/memory_system.h"

struct EventClient;

namespace test_support {

class LoaderSession {
public:
    LoaderSession();
    ~LoaderSession();
    LoaderSession(const LoaderSession&) = delete;
    LoaderSession& operator=(const LoaderSession&) = delete;
    bool Started() const { return started_; }

private:
    PackageTestHeap packageHeap_;
    int64_t liveBlocks_ = 0;
    int threads_ = 0;
    bool started_ = false;
};

struct Completion {
    std::string parameter;
    LoadCompletion data;
};

// A queue client on an event of its own name.
class CompletionQueue {
public:
    explicit CompletionQueue(const std::string& eventName);
    ~CompletionQueue();
    CompletionQueue(const CompletionQueue&) = delete;
    CompletionQueue& operator=(const CompletionQueue&) = delete;
    const char* Name() const { return name_.c_str(); }
    // The next completion, waiting at most the tests' limit; false when none came.
    bool Next(Completion* completion);
    // True when no completion is held now.
    bool Empty();

private:
    std::string name_;
    EventClient* client_ = nullptr;
};

} // namespace test_support
