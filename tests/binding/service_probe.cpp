/*
 * Asks the loader with RTLD_NOLOAD and reads environment variables, so looking for the service
 * library does not load it. probeHooks fills a table of function pointers from a handle, and the
 * methods of ProbeHooks call through that table. BackgroundCall shares a heap State with its
 * thread: the thread sets the flag when the function returns, finishes() waits for it, and the
 * destructor joins before it frees the State.
 */
#include "binding/service_probe.h"

#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "fixtures/elf_builder.h"
#include "tarn_elf_service.h"

namespace ci_test {

bool serviceExpectedMissing() {
    const char *value = std::getenv("CI_TEST_SERVICE");
    const std::string state = value != nullptr ? value : "";
    if (state != "missing" && state != "present") {
        std::fprintf(stderr, "CI_TEST_SERVICE is '%s', neither missing nor present\n",
                     state.c_str());
        std::abort();
    }
    return state == "missing";
}

bool libraryLoaded(const std::string &path) {
    void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle); // RTLD_NOLOAD still took a reference
    return true;
}

bool serviceLoaded() {
    return libraryLoaded(TARN_ELF_SERVICE_FILE);
}

unsigned probeLibraryLoads() {
    const char *text = std::getenv(TARN_ELF_TEST_LOADS_ENV);
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0;
}

bool ProbeHooks::complete() const {
    return loadCount && freeCount && callLog && clearLog && setBlocking && release &&
           blockedCalls && imageFaults && lastLoad;
}

// Needs imageFaults resolved: unlike log(), this calls the hook without a null test. The buffer
// starts empty, so *why ends up empty when the hook writes nothing.
uint32_t ProbeHooks::faults(std::string *why) const {
    char text[160] = "";
    const uint32_t n = imageFaults(text, sizeof text);
    if (why != nullptr) {
        *why = text;
    }
    return n;
}

std::string ProbeHooks::log() const {
    if (callLog == nullptr) {
        return std::string();
    }
    // The first call passes no buffer and its result is taken as the length; the extra byte leaves
    // room for a terminator.
    std::string text(callLog(nullptr, 0) + 1, '\0');
    const size_t n = callLog(&text[0], text.size());
    // The log may grow between the two calls. With 10 characters at first the buffer has 11; a
    // second result of 14 cuts the text to 10, and one of 8 shrinks it to 8.
    text.resize(n < text.size() ? n : text.size() - 1);
    return text;
}

bool ProbeHooks::none() const {
    return !loadCount && !freeCount && !callLog && !clearLog && !setBlocking && !release &&
           !blockedCalls && !imageFaults && !lastLoad;
}

ProbeHooks probeHooks(void *library) {
    ProbeHooks hooks;
    if (library == nullptr) {
        return hooks;
    }
    // slot is a reference, so its type must lose the reference before it can serve as the pointer
    // type of the cast. A name dlsym cannot find leaves its slot null.
    auto get = [library](auto &slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
    };
    get(hooks.loadCount, "tarnTestLoadCount");
    get(hooks.freeCount, "tarnTestFreeCount");
    get(hooks.callLog, "tarnTestCallLog");
    get(hooks.clearLog, "tarnTestClearLog");
    get(hooks.setBlocking, "tarnTestSetBlocking");
    get(hooks.release, "tarnTestRelease");
    get(hooks.blockedCalls, "tarnTestBlockedCalls");
    get(hooks.imageFaults, "tarnTestImageFaults");
    get(hooks.lastLoad, "tarnTestLastLoad");
    return hooks;
}

ProbeHooks probeHooks() {
    void *handle = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY | RTLD_NOLOAD);
    ProbeHooks hooks = probeHooks(handle);
    if (handle != nullptr) {
        dlclose(handle); // RTLD_NOLOAD still took a reference
    }
    return hooks;
}

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) {
            // One more poll, so that a condition met during the last sleep still counts.
            return pred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct BackgroundCall::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

BackgroundCall::BackgroundCall(std::function<void()> fn) : state_(new State) {
    State *state = state_;
    thread_ = std::thread([state, fn = std::move(fn)] {
        fn();
        // The flag changes under the mutex, so finishes() cannot miss the notification between its
        // test of the flag and its wait.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
}

BackgroundCall::~BackgroundCall() {
    thread_.join();
    delete state_;
}

bool BackgroundCall::finishes(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->done.wait_for(lock, deadline, [this] { return state_->finished; });
}

std::vector<uint8_t> deviceImage() {
    return readFile(fixturePath("binding_kernel"));
}

} // namespace ci_test
