// The public header must compile as C++ and give C linkage; its version
// macros give the project's version, which also names the library's empty
// version node (the version script is written with it).
#include "tarn_ci_compiler.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(PublicHeader, CompilesAsCxxAndDeclaresTheRecords) {
    static_assert(std::is_standard_layout<CiLinkOut>::value, "plain record");
    static_assert(std::is_trivially_copyable<CiLinkOutInfo>::value, "plain record");
    EXPECT_EQ(ciGetTySize(CI_TY_INT32 | CI_TY_BY_VALUE), 4u);
}

TEST(PublicHeader, VersionMacrosGiveTheProjectVersion) {
    EXPECT_EQ(TARN_CI_VERSION_MAJOR, CI_PROJECT_VERSION_MAJOR);
    EXPECT_EQ(TARN_CI_VERSION_MINOR, CI_PROJECT_VERSION_MINOR);
    EXPECT_EQ(TARN_CI_VERSION_PATCH, CI_PROJECT_VERSION_PATCH);
    EXPECT_EQ(TARN_CI_VERSION_NUMBER, CI_PROJECT_VERSION_MAJOR * 10000 +
                                          CI_PROJECT_VERSION_MINOR * 100 +
                                          CI_PROJECT_VERSION_PATCH);
}
