#include "support/output_capture.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef CI_CAPTURE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace ci_test {
namespace {

// Points the sanitizer's reports at `fd`. A report raised while standard
// error is captured would land in the capture file, which goes with the
// process when it dies: the reports keep to the real standard error. A
// log_path in the sanitizer options wins.
void sendSanitizerReportsTo(int fd) {
#ifdef CI_CAPTURE_SANITIZED
    for (const char *options : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char *value = getenv(options);
        if (value != nullptr && strstr(value, "log_path=") != nullptr) {
            return;
        }
    }
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
#else
    (void)fd;
#endif
}

} // namespace

OutputCapture::OutputCapture(std::initializer_list<int> fds) {
    char path[] = "/tmp/ci_output_XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0 || fds.size() > kMaxFds) {
        return;
    }
    unlink(path);
    fflush(stdout);
    fflush(stderr);
    ok_ = true;
    for (int fd : fds) {
        fds_[count_] = fd;
        saved_[count_] = dup(fd);
        ok_ = ok_ && saved_[count_] >= 0 && dup2(file_, fd) >= 0;
        if (fd == STDERR_FILENO && saved_[count_] >= 0) {
            sendSanitizerReportsTo(saved_[count_]);
        }
        ++count_;
    }
}

OutputCapture::~OutputCapture() {
    finish();
}

std::string OutputCapture::finish() {
    std::string text;
    if (file_ < 0) {
        return text;
    }
    fflush(stdout);
    fflush(stderr);
    for (int i = 0; i < count_; ++i) {
        if (saved_[i] >= 0) {
            dup2(saved_[i], fds_[i]);
            if (fds_[i] == STDERR_FILENO) {
                sendSanitizerReportsTo(STDERR_FILENO);
            }
            close(saved_[i]);
        }
    }
    count_ = 0;
    char buffer[65536];
    off_t at = 0;
    ssize_t n;
    while ((n = pread(file_, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    close(file_);
    file_ = -1;
    return text;
}

} // namespace ci_test
