// Test access to the binding's static state: a copy of the record taken
// under the service mutex, and the mutex itself for tests that must hold it
// while a call runs. Built only into the tests, never into the library.
#ifndef CI_TEST_BINDING_SNAPSHOT_H
#define CI_TEST_BINDING_SNAPSHOT_H

#include <pthread.h>
#include <stdint.h>

namespace ci_compiler {

struct BindingSnapshot {
    void *library;
    uint32_t inUse;
    void *load;
    void *free;
    void *getSection;
    void *getSectionSize;
};
BindingSnapshot bindingSnapshot();

pthread_mutex_t &serviceMutex();

} // namespace ci_compiler

#endif
