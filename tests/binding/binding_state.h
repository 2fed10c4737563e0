// Checks on the binding record for the tests that link the binding itself.
#ifndef CI_TEST_BINDING_STATE_H
#define CI_TEST_BINDING_STATE_H

#include <gtest/gtest.h>

#include <ostream>

#include "binding/binding_snapshot.h"
#include "elf/service_binding.h"

namespace ci_compiler {

inline bool operator==(const BindingSnapshot &a, const BindingSnapshot &b) {
    return a.library == b.library && a.inUse == b.inUse && a.load == b.load && a.free == b.free &&
           a.getSection == b.getSection && a.getSectionSize == b.getSectionSize;
}

inline std::ostream &operator<<(std::ostream &os, const BindingSnapshot &s) {
    return os << "{library " << s.library << ", inUse " << s.inUse << ", load " << s.load
              << ", free " << s.free << ", getSection " << s.getSection << ", getSectionSize "
              << s.getSectionSize << "}";
}

} // namespace ci_compiler

namespace ci_test {

inline ci_compiler::BindingSnapshot zeroBinding() {
    return ci_compiler::BindingSnapshot{nullptr, 0, nullptr, nullptr, nullptr, nullptr};
}

// Each case starts from a closed binding and leaves one behind, so the cases
// also hold when a whole executable runs in one process.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ci_compiler::bindingSnapshot(), zeroBinding()); }
    void TearDown() override {
        ci_compiler::_ciUnload();
        EXPECT_EQ(ci_compiler::bindingSnapshot(), zeroBinding());
    }
};

} // namespace ci_test

#endif
