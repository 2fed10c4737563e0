// Captures what the process writes to standard output, standard error or
// both while it lives, byte for byte, for the tests that read the library's
// messages.
#ifndef CI_TEST_OUTPUT_CAPTURE_H
#define CI_TEST_OUTPUT_CAPTURE_H

#include <initializer_list>
#include <string>

namespace ci_test {

class OutputCapture {
public:
    // Points each of `fds` (STDOUT_FILENO, STDERR_FILENO) at one temporary
    // file; both streams then land there in the order they were written.
    explicit OutputCapture(std::initializer_list<int> fds);
    ~OutputCapture();
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;
    // Whether every descriptor was redirected.
    bool ok() const { return ok_; }
    // Restores the descriptors and returns every byte written meanwhile.
    std::string finish();

private:
    static constexpr int kMaxFds = 2;
    int fds_[kMaxFds] = {-1, -1};
    int saved_[kMaxFds] = {-1, -1};
    int count_ = 0;
    int file_ = -1;
    bool ok_ = false;
};

} // namespace ci_test

#endif
