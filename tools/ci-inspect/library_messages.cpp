#include "library_messages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "text_escape.h"

// A sanitizer's report raised while standard error is held would land in
// the held file, which goes with the process when it dies: it keeps to the
// real standard error.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CI_TOOL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CI_TOOL_SANITIZED 1
#endif
#endif
#ifdef CI_TOOL_SANITIZED
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#endif

namespace ci_inspect {
namespace {

void sendSanitizerReportsTo(int fd) {
#ifdef CI_TOOL_SANITIZED
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
#else
    (void)fd;
#endif
}

} // namespace

LibraryMessages::LibraryMessages() noexcept {
    std::fflush(stderr);
    const int file = memfd_create("ci-inspect-library-messages", MFD_CLOEXEC);
    if (file < 0)
        return;
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(file, STDERR_FILENO) < 0) {
        if (saved >= 0)
            close(saved);
        close(file);
        return;
    }
    held_ = file;
    saved_ = saved;
    sendSanitizerReportsTo(saved);
}

LibraryMessages::~LibraryMessages() {
    restore();
}

void LibraryMessages::restore() noexcept {
    if (held_ < 0)
        return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    sendSanitizerReportsTo(STDERR_FILENO);
    close(saved_);
    saved_ = -1;
}

void LibraryMessages::release() {
    if (held_ < 0)
        return;
    restore();
    const int file = held_;
    held_ = -1;
    std::string held;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(file, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        at += got;
        held.append(buffer, static_cast<size_t>(got));
    }
    close(file);
    if (held.empty())
        return;
    // One line: a line feed inside (the binary's own, or between two
    // messages) is shown escaped like every other byte.
    if (held.back() == '\n')
        held.pop_back();
    std::fprintf(stderr, "%s\n", escapedText(held).c_str());
}

} // namespace ci_inspect
