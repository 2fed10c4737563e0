/*
 * Holds each new thread at a shared arrival counter until all have arrived, then lets them run the
 * body and joins them.
 */
#include "support/thread_harness.h"

#include <atomic>
#include <thread>
#include <vector>

namespace ci_test {

void runTogether(int threads, const std::function<void(int index)> &body) {
    std::atomic<int> arrived{0};
    std::vector<std::thread> running;
    running.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        // References to the locals stay valid because every thread is joined before return; i is
        // copied because the loop changes it.
        running.emplace_back([&arrived, &body, threads, i] {
            arrived.fetch_add(1);
            while (arrived.load() < threads) {
                std::this_thread::yield();
            }
            body(i);
        });
    }
    for (std::thread &thread : running) {
        thread.join();
    }
}

} // namespace ci_test
