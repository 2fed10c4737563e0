// Helpers that look at the device ELF service from outside the binding: is
// it loaded in this process, how often was the probe build loaded, and the
// probe's test hooks.
#ifndef CI_TEST_SERVICE_PROBE_H
#define CI_TEST_SERVICE_PROBE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/elf_service/test_hooks.h"

namespace ci_test {

// Whether this executable runs with no service on its search path: its
// tests' environment has CI_TEST_SERVICE=missing, or =present where the
// stand-in is found (ci_binding_service_pair in CMakeLists.txt). Any other
// value stops the process with a message: the executable is misdeclared.
bool serviceExpectedMissing();

// Whether the service library is mapped in this process. Takes no lasting
// reference, so it does not keep the library open.
bool serviceLoaded();
// Whether the library at this path is mapped, likewise.
bool libraryLoaded(const std::string &path);

// How many times the probe build has been loaded into this process (its
// constructor counts into the environment); 0 for the other builds.
unsigned probeLibraryLoads();

// The probe's hooks, resolved from the mapped service library. The pointers
// are valid only while something else (the binding) keeps it open; all null
// when it is not mapped or is not the probe build.
struct ProbeHooks {
    uint32_t (*loadCount)(void) = nullptr;
    uint32_t (*freeCount)(void) = nullptr;
    size_t (*callLog)(char *, size_t) = nullptr;
    void (*clearLog)(void) = nullptr;
    void (*setBlocking)(int) = nullptr;
    void (*release)(void) = nullptr;
    uint32_t (*blockedCalls)(void) = nullptr;
    TarnTestImageFaultsFn imageFaults = nullptr;
    TarnTestLastLoadFn lastLoad = nullptr;
    bool complete() const; // every hook resolved
    bool none() const;     // no hook resolved
    std::string log() const;
    // The image faults so far; the last one's text in *why.
    uint32_t faults(std::string *why = nullptr) const;
};
ProbeHooks probeHooks();
// The same from a library the caller holds open (a build reached by path);
// the pointers are valid while it stays open.
ProbeHooks probeHooks(void *library);

// Polls until pred() holds or the deadline passes; the result of the last
// poll. A guard against hangs, not a speed check.
bool waitUntil(const std::function<bool()> &pred,
               std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Runs fn on its own thread, so that a test can tell a call that returns
// from one that blocks. The destructor joins: release whatever fn waits on
// before it runs.
class BackgroundCall {
public:
    explicit BackgroundCall(std::function<void()> fn);
    ~BackgroundCall();
    BackgroundCall(const BackgroundCall &) = delete;
    BackgroundCall &operator=(const BackgroundCall &) = delete;
    // True when fn returned before the deadline.
    bool finishes(std::chrono::milliseconds deadline = std::chrono::seconds(20));

private:
    struct State;
    State *state_;
    std::thread thread_;
};

// The device binary built from kernel.s; empty when it cannot be read.
std::vector<uint8_t> deviceImage();
// Its .text and .rodata sizes (llvm-readelf agrees: 10 and 4 bytes).
constexpr uint64_t kDeviceTextSize = 10;
constexpr uint64_t kDeviceRodataSize = 4;

} // namespace ci_test

#endif
