/*
 * Forks a child to run a test body and follows it from the parent through a pipe and waitpid. The
 * child's reportLine calls write to the pipe through gReport, while the parent's loop checks in
 * turn for the child's end, the time limits and new lines. After the loop the parent drains the
 * pipe and settles the status. The thread helpers read a thread's state from /proc to tell whether
 * it sleeps.
 */
#include "binding/watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ci_test {
namespace {

using Clock = std::chrono::steady_clock;

int gReport = -1;
const char *const kStatusLine = "exit status ";

} // namespace

void reportLine(const char *line) {
    const ssize_t n = write(gReport, line, std::strlen(line));
    (void)n;
}

bool sleepsInKernel(long tid) {
    // Plain reads: the thread may end at any moment, and a stream's read of
    // a task that is gone throws (ESRCH) where this only reads nothing.
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // ends it and the state letter follows one space later: in "12 (a) b) S 1" that is the S. The
    // descriptor is closed before this because the variable hides the close function from here on.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() &&
           (text[close + 2] == 'S' || text[close + 2] == 'D');
}

bool waitUntilBlocked(const std::atomic<long> &tid, const std::atomic<bool> &done) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (!done.load() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long id = tid.load();
        if (id != 0 && sleepsInKernel(id)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (sleepsInKernel(id) && !done.load()) {
                return true;
            }
        }
    }
    return false;
}

long currentThreadId() {
    return static_cast<long>(syscall(SYS_gettid));
}

ChildOutcome runInChild(int (*body)(), const Watchdog &watchdog) {
    ChildOutcome outcome;
    int fds[2];
    if (pipe(fds) != 0) {
        outcome.lines = "no pipe";
        return outcome;
    }
    // Output still buffered at the fork would be copied into the child and written a second time
    // when it exits.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        gReport = fds[1];
        const int status = body();
        if (!watchdog.exitChecks) {
            const std::string line = kStatusLine + std::to_string(status) + "\n";
            reportLine(line.c_str());
            // SIGKILL ends the child without exit handlers. The parent sees 128 + 9 = 137 and
            // replaces it with the status reported just before.
            kill(getpid(), SIGKILL);
        }
        // With the process's exit-time work: leak checks, coverage counts.
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the bodies join their threads first
        std::exit(status);
    }
    // While the parent held its own copy of the write end, read would never report end of file.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        outcome.lines = "no fork";
        return outcome;
    }
    const Clock::time_point deadline = Clock::now() + watchdog.deadline;
    Clock::time_point hangAfter =
        watchdog.marker == nullptr ? Clock::now() + watchdog.hangAfter : Clock::time_point::max();
    bool open = true;
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() > deadline || Clock::now() > hangAfter) {
            kill(child, SIGKILL);
            // Blocks until the killed child is reaped, so no zombie is left; outcome.status stays
            // -1.
            waitpid(child, &status, 0);
            outcome.hung = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        if (open && poll(&pfd, 1, 10) > 0) {
            char buffer[256];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                open = false;
            } else {
                outcome.lines.append(buffer, static_cast<size_t>(n));
                // The search covers all the text so far, so a marker split over two reads is still
                // found. The test against max() starts the clock only once.
                if (watchdog.marker != nullptr &&
                    outcome.lines.find(watchdog.marker) != std::string::npos &&
                    hangAfter == Clock::time_point::max()) {
                    hangAfter = Clock::now() + watchdog.hangAfter;
                }
            }
        } else if (!open) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // What the child wrote just before it ended.
    pollfd pfd{fds[0], POLLIN, 0};
    char buffer[256];
    ssize_t n = 0;
    while (open && poll(&pfd, 1, 0) > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) {
        outcome.lines.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    const size_t reported = outcome.lines.rfind(kStatusLine);
    // Only a child that ended by SIGKILL takes the reported status; one that crashed with signal
    // 11 keeps 139. The last match counts, as the body may have written the same words earlier.
    if (!watchdog.exitChecks && !outcome.hung && outcome.status == 128 + SIGKILL &&
        reported != std::string::npos) {
        outcome.status = std::atoi(outcome.lines.c_str() + reported + std::strlen(kStatusLine));
    }
    return outcome;
}

} // namespace ci_test
