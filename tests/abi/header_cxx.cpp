// The public header must compile as C++ and give C linkage; its version
// macros name the version node of the library's newest symbols.
#include "tarn_ci_compiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>

TEST(PublicHeader, CompilesAsCxxAndDeclaresTheRecords) {
    static_assert(std::is_standard_layout<CiLinkOut>::value, "plain record");
    static_assert(std::is_trivially_copyable<CiLinkOutInfo>::value, "plain record");
    EXPECT_EQ(ciGetTySize(CI_TY_INT32 | CI_TY_BY_VALUE), 4u);
}

TEST(PublicHeader, VersionIsTheNewestNodeOfTheVersionScript) {
    std::ifstream in(CI_SOURCE_DIR "/src/exports.map");
    ASSERT_TRUE(in) << "cannot read src/exports.map";
    std::stringstream text;
    text << in.rdbuf();
    const std::string map = text.str();
    // Every versioned node; the last one is the newest.
    const std::regex node(R"(TARN_DOV_CI_COMPILER_ZUD_(\d+)\.(\d+)\.(\d+)\s*\{)");
    std::smatch last;
    for (auto it = std::sregex_iterator(map.begin(), map.end(), node); it != std::sregex_iterator();
         ++it) {
        last = *it;
    }
    ASSERT_FALSE(last.empty()) << "no versioned node in src/exports.map";
    const int major = std::stoi(last[1]), minor = std::stoi(last[2]), patch = std::stoi(last[3]);
    EXPECT_EQ(TARN_CI_VERSION_MAJOR, major);
    EXPECT_EQ(TARN_CI_VERSION_MINOR, minor);
    EXPECT_EQ(TARN_CI_VERSION_PATCH, patch);
    EXPECT_EQ(TARN_CI_VERSION_NUMBER, major * 10000 + minor * 100 + patch);
}
