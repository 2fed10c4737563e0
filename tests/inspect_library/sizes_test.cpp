// Sizes as kernel creation uses them: a .heap or a .bss above 32 bits, of
// which it keeps the low 32 bits, and a local size whose 32-bit sum wraps (the
// warning names the larger of .bss and .heap). Each is
// shown beside the section's own size, warned about by the lint, and its
// JSON document follows the installed schema. The expected figures are
// worked out by hand from the local size rule.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "tarn_ci_inspect.h"

namespace {

struct SizeCase {
    const char *fixture;
    uint64_t heapSection; // the section's own size
    uint32_t localSize;   // what kernel creation gives
    const char *textLine; // the text report's local size line
    const char *lintKind;
    const char *warnedSection; // the larger piece; .heap when they are even
    const char *json;          // members the JSON document's localSize holds
};

const SizeCase kCases[] = {
    // .bss 16 rounded to 16, plus the 128 kept of 2^40 + 128.
    {"inspect_heap_above_32_bits.elf", 0x10000000080ULL, 144,
     "  local size: 144 bytes, from local-data image 0, .bss 16, .heap 128 (the low 32 bits of "
     "its size 1099511627904)\n",
     "size-cut", ".heap",
     "\"localSize\":{\"size\":144,\"image\":0,\"bss\":16,\"heap\":128,"
     "\"heapSection\":1099511627904}"},
    // The 68 kept of 2^40 + 68 rounded to 80, plus the .heap's 16.
    {"inspect_bss_above_32_bits.elf", 16, 96,
     "  local size: 96 bytes, from local-data image 0, .bss 68 (the low 32 bits of its size "
     "1099511627844), .heap 16\n",
     "size-cut", ".bss",
     "\"localSize\":{\"size\":96,\"image\":0,\"bss\":68,\"heap\":16,"
     "\"bssSection\":1099511627844}"},
    // 16 + (2^32 - 16) is 2^32: 0 in 32 bits.
    {"inspect_local_size_wraps.elf", 0xfffffff0ULL, 0,
     "  local size: 0 bytes (its 32-bit sum wrapped), from local-data image 0, .bss 16, .heap "
     "4294967280\n",
     "local-size-wraps", ".heap",
     "\"localSize\":{\"size\":0,\"image\":0,\"bss\":16,\"heap\":4294967280,\"wraps\":true}"},
    // The same sum with the pieces the other way round, and even.
    {"inspect_local_size_wraps_bss.elf", 16, 0,
     "  local size: 0 bytes (its 32-bit sum wrapped), from local-data image 0, .bss 4294967280, "
     ".heap 16\n",
     "local-size-wraps", ".bss",
     "\"localSize\":{\"size\":0,\"image\":0,\"bss\":4294967280,\"heap\":16,\"wraps\":true}"},
    {"inspect_local_size_wraps_even.elf", 0x80000000ULL, 0,
     "  local size: 0 bytes (its 32-bit sum wrapped), from local-data image 0, .bss 2147483648, "
     ".heap 2147483648\n",
     "local-size-wraps", ".heap",
     "\"localSize\":{\"size\":0,\"image\":0,\"bss\":2147483648,\"heap\":2147483648,"
     "\"wraps\":true}"},
};

TEST(Sizes, ShownAsKernelCreationKeepsThemAndLinted) {
    const std::string path = std::string(CI_TEST_TMP_DIR) + "/sizes.jsonl";
    std::ofstream documents(path, std::ios::binary);
    for (const SizeCase &c : kCases) {
        SCOPED_TRACE(c.fixture);
        const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(c.fixture));
        ASSERT_FALSE(binary.empty());
        CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT);
        ASSERT_EQ(ciInspectAccepted(inspection), 1);
        CiInspectSizes sizes{};
        ASSERT_EQ(ciInspectSizes(inspection, &sizes), 1);
        EXPECT_EQ(sizes.localSize, c.localSize);
        bool sawHeap = false;
        for (size_t i = 0; i < ciInspectSectionCount(inspection); ++i) {
            CiInspectSection section{};
            ASSERT_EQ(ciInspectSection(inspection, i, &section), 1);
            if (std::string(section.name) == ".heap") {
                sawHeap = true;
                EXPECT_EQ(section.size, c.heapSection);
            }
        }
        EXPECT_TRUE(sawHeap);
        const std::string text = ciInspectTextReport(inspection, c.fixture);
        EXPECT_NE(text.find(c.textLine), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("[") + c.lintKind + "]"), std::string::npos) << text;
        size_t kinds = 0;
        for (size_t i = 0; i < ciInspectWarningCount(inspection); ++i) {
            CiInspectWarning warning{};
            ASSERT_EQ(ciInspectWarning(inspection, i, &warning), 1);
            if (std::string(warning.code) == c.lintKind) {
                ++kinds;
                EXPECT_STREQ(warning.section, c.warnedSection);
                EXPECT_EQ(warning.located, 0);
            }
        }
        EXPECT_EQ(kinds, 1u);
        const std::string json = ciInspectJsonReport(inspection, c.fixture);
        EXPECT_NE(json.find(c.json), std::string::npos) << json;
        documents << json << '\n';
        ciInspectFree(inspection);
    }
    documents.close();
    ASSERT_STRNE(CI_PYTHON3, "") << "no python3 with the jsonschema module";
    const std::string command = std::string(CI_PYTHON3) + " " + CI_VALIDATE_JSON + " " +
                                CI_INSPECT_SCHEMA + " " + path + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace
