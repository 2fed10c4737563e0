// The public header must compile as C++ and give C linkage.
#include "tarn_ci_compiler.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(PublicHeader, CompilesAsCxxAndDeclaresTheRecords) {
    static_assert(std::is_standard_layout<CiLinkOut>::value, "plain record");
    static_assert(std::is_trivially_copyable<CiLinkOutInfo>::value, "plain record");
    EXPECT_EQ(ciGetTySize(CI_TY_INT32 | CI_TY_BY_VALUE), 4u);
}
