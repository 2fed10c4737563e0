// Captures what the process writes to standard error while it lives.
#ifndef CI_TEST_STDERR_CAPTURE_H
#define CI_TEST_STDERR_CAPTURE_H

#include <string>

namespace ci_test {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    // Restores standard error and returns every byte written meanwhile.
    std::string finish();

private:
    int saved_ = -1;
    int file_ = -1;
};

} // namespace ci_test

#endif
