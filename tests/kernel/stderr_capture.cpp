/*
 * Points descriptor 2 at an unlinked temporary file, then restores it and reads the file back;
 * saved_ below zero marks a capture that never began or already finished.
 */
#include "stderr_capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace ci_test {

StderrCapture::StderrCapture() {
    char path[] = "/tmp/ci_stderr_XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0) {
        return;
    }
    unlink(path);
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    finish();
}

std::string StderrCapture::finish() {
    std::string text;
    if (saved_ < 0) {
        return text;
    }
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    char buffer[65536];
    off_t at = 0;
    ssize_t n;
    // pread starts at offset 0, whatever position the writes left behind.
    while ((n = pread(file_, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    close(file_);
    file_ = -1;
    return text;
}

} // namespace ci_test
