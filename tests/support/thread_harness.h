// Runs one body on many threads that start together, for the concurrency
// tests.
#ifndef CI_TEST_THREAD_HARNESS_H
#define CI_TEST_THREAD_HARNESS_H

#include <functional>

namespace ci_test {

// Starts `threads` threads, each calling body(index) with its index from 0,
// and joins them all. No body starts before every thread is running, so the
// first calls really meet (a sleeping barrier would wake its threads one by
// one); the waiting threads yield, so that on few cores, and under TSan, the
// ones still starting get to run.
void runTogether(int threads, const std::function<void(int index)> &body);

} // namespace ci_test

#endif
