/*
 * Redirects descriptors to an unlinked temporary file with dup2, keeping duplicates of the
 * originals to put back. The constructor starts the capture; finish() undoes it, reads the file
 * and closes it, and the destructor calls finish(), which returns at once if it already ran.
 */
#include "support/output_capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace ci_test {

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
    // Text still in the stdio buffers must reach the file before the descriptors go back, or it
    // would come out on the restored streams.
    fflush(stdout);
    fflush(stderr);
    for (int i = 0; i < count_; ++i) {
        if (saved_[i] >= 0) {
            dup2(saved_[i], fds_[i]);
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
