// Runs a case in a forked child under a watchdog, so that a deadlock is an
// outcome a test can expect instead of a hung suite.
#ifndef CI_TEST_WATCHDOG_H
#define CI_TEST_WATCHDOG_H

#include <atomic>
#include <chrono>
#include <string>

namespace ci_test {

struct ChildOutcome {
    bool hung = false; // still running past the watchdog: killed
    int status = -1;   // exit status otherwise (128 + signal when killed by one)
    std::string lines; // what the child reported
};

struct Watchdog {
    // The line after which the child must finish within hangAfter; null
    // starts that clock at the fork.
    const char *marker = nullptr;
    std::chrono::milliseconds hangAfter{2000};
    // Generous: a sanitizer or valgrind run is slow.
    std::chrono::milliseconds deadline{60000};
    // False: the child reports its status through the pipe and ends without
    // the process's exit-time checks, for a child forked while other threads
    // hold memory (a leak checker in the child would count it as lost).
    bool exitChecks = true;
};

// Forks; the child runs body and exits with its result (through exit, so
// exit-time handlers and checks run unless exitChecks is false). Lines the
// child passes to reportLine come back in the outcome.
ChildOutcome runInChild(int (*body)(), const Watchdog &watchdog);

// In the child: one line to the parent, written with one call.
void reportLine(const char *line);

// Whether the thread (a kernel thread id of this process) sleeps in the
// kernel, here: waits for a lock.
bool sleepsInKernel(long tid);

// Waits until the thread whose id *tid holds (0 until it is known) sleeps in
// the kernel twice 100 ms apart, so that a thread that only waited for its
// turn to run is not taken for blocked; false when done becomes true first or
// after 20 s.
bool waitUntilBlocked(const std::atomic<long> &tid, const std::atomic<bool> &done);

// The calling thread's kernel thread id.
long currentThreadId();

} // namespace ci_test

#endif
