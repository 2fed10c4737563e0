// The refusal of tarn_ci_inspect.hpp: its texts kept past the statement
// that made them (the inspection and the Refusal are gone by then), which
// the inspection library's static texts make safe, and the refusal of an
// empty Inspection, which says it holds none.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.hpp"
#include "tarn_ci_inspect.hpp"

namespace {

// A kernel whose section `name` holds `text` in place of its own.
ci_test::Bytes kernelWith(const char *name, const char *text) {
    const std::pair<const char *, const char *> sections[] = {
        {".tarn.stack.rv", "1000\n"},  {".tarn.stack.vcu", "256\n"},
        {".tarn.stack.vpu", "128\n"},  {".tarn.kernel.info", "u32,f32p\n"},
        {".text", "\x13\x05\x15\x01"}, {".data", "abcd"},
    };
    ci_test::ElfBuilder builder;
    for (const auto &[section, own] : sections) {
        builder.section(section, std::string(std::string(section) == name ? text : own));
    }
    return builder.build();
}

// Blocks of every small size, written over, so that freed texts read back
// as something else outside a sanitizer too.
void churnTheHeap() {
    std::vector<std::string> blocks;
    for (size_t size = 1; size < 256; ++size) {
        blocks.emplace_back(size, '#');
    }
}

// The inspection library keeps a refusal's texts in static storage
// (tarn_ci_inspect.h), so they outlive the inspection they came from.
TEST(CxxRefusalTexts, TextsKeptPastTheirStatementStayValid) {
    const struct {
        const char *name;
        ci_test::Bytes binary;
    } cases[] = {
        {"bad stack text", kernelWith(".tarn.stack.vcu", "25x\n")},
        {"empty stack text", kernelWith(".tarn.stack.rv", "")},
        {"empty binary", ci_test::Bytes()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const tarn_ci::Inspection held = tarn_ci::inspect(c.binary);
        ASSERT_FALSE(held.accepted());
        const tarn_ci::Refusal expected = held.refusal();
        const std::string section = expected.section() != nullptr ? expected.section() : "-";

        const char *name = tarn_ci::inspect(c.binary).refusal().name();
        const char *where = tarn_ci::inspect(c.binary).refusal().section();
        const char *message = tarn_ci::inspect(c.binary).refusal().message();
        const std::string_view view = tarn_ci::inspect(c.binary).refusal().message();
        churnTheHeap();
        EXPECT_STREQ(name, expected.name());
        EXPECT_EQ(where != nullptr ? std::string(where) : "-", section);
        EXPECT_STREQ(message, expected.message());
        EXPECT_EQ(view, expected.message());
    }
}

// A default-made owner and a moved-from one hold no inspection.
TEST(CxxRefusalTexts, AnEmptyInspectionSaysItHoldsNone) {
    tarn_ci::Inspection first = tarn_ci::inspect(kernelWith(".tarn.stack.vcu", "25x\n"));
    ASSERT_FALSE(first.empty());
    const tarn_ci::Inspection second = std::move(first);
    const tarn_ci::Inspection made;
    const tarn_ci::Inspection *empties[] = {&first, &made}; // NOLINT(bugprone-use-after-move)
    for (const tarn_ci::Inspection *empty : empties) {
        EXPECT_TRUE(empty->empty());
        EXPECT_FALSE(empty->accepted());
        const tarn_ci::Refusal refusal = empty->refusal();
        EXPECT_STREQ(refusal.name(), "none");
        EXPECT_STREQ(refusal.message(),
                     "no inspection: the owner is empty (default-made or moved from)");
        EXPECT_EQ(refusal.section(), nullptr);
        EXPECT_FALSE(refusal.hasOffset());
        // Every other accessor answers as its C function does for null.
        EXPECT_EQ(empty->reason(), CI_INSPECT_OUT_OF_MEMORY);
        EXPECT_EQ(refusal.code(), CI_INSPECT_OUT_OF_MEMORY);
        EXPECT_FALSE(empty->sizes());
        EXPECT_FALSE(empty->exeInfo());
        EXPECT_FALSE(empty->binaryVersion());
        EXPECT_EQ(empty->functionCount(), 0u);
        EXPECT_EQ(empty->functionName(0), nullptr);
        EXPECT_EQ(empty->argumentCount(0), 0u);
        EXPECT_FALSE(empty->argument(0, 0));
        EXPECT_EQ(empty->warningCount(), 0u);
        EXPECT_FALSE(empty->warning(0));
        EXPECT_EQ(empty->disagreementCount(), 0u);
    }
    EXPECT_FALSE(second.empty());
    EXPECT_STREQ(second.refusal().name(), "bad-stack-text");
}

} // namespace
