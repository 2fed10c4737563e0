// The decoders of the kernel's texts read only the text's bytes: every text
// and every prefix of it, set against an inaccessible page at its start and
// at its end, gives what the same bytes give anywhere else, so a read of one
// byte before or past a text of any length (a vector loop's tail, a look at
// the last character of an empty token) faults in any build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decode/signature_tokens.h"
#include "decode/stack_text.h"
#include "kernel/kernel_info.h"
#include "support/guarded_bytes.h"

namespace {

using ci_test::GuardedAt;
using ci_test::GuardedBytes;

std::vector<uint64_t> words(const char *text, size_t size) {
    CiFuncOut func{0, nullptr};
    EXPECT_TRUE(ci_compiler::parseKernelInfo(text, size, &func));
    std::vector<uint64_t> out(func.argTypes, func.argTypes + func.argCount);
    free(func.argTypes);
    return out;
}

// Texts of every kind of ending: digits, 'p', a comma, a line feed, and
// runs of commas past a vector's width.
std::vector<std::string> texts() {
    std::vector<std::string> out = {
        "u32,f32p,j64\n", "s16p,,u8,h32,", "1000\n", "2147483647", "u99999999999999999999",
    };
    std::string commas;
    for (int i = 0; i < 70; ++i) {
        commas += i % 3 == 0 ? "u64p," : ",";
    }
    out.push_back(commas);
    return out;
}

TEST(TextBounds, EveryPrefixOfEveryTextReadsOnlyItsBytes) {
    for (const std::string &text : texts()) {
        for (size_t size = 0; size <= text.size(); ++size) {
            const std::string prefix = text.substr(0, size);
            const std::vector<uint64_t> want = words(prefix.data(), size);
            const ci_compiler::StackTextCheck stack =
                ci_compiler::checkStackText(prefix.data(), size);
            for (GuardedAt where : ci_test::kGuardedPlacements) {
                SCOPED_TRACE(testing::Message()
                             << '"' << prefix << "\" " << ci_test::guardedAtName(where));
                const GuardedBytes bytes(prefix.data(), size, where);
                const char *at = reinterpret_cast<const char *>(bytes.data());
                EXPECT_EQ(ci_compiler::kernelInfoTextSize(at, size),
                          ci_compiler::kernelInfoTextSize(prefix.data(), size));
                EXPECT_EQ(words(at, size), want);
                EXPECT_EQ(ci_compiler::forEachSignatureToken(
                              at, size, [](const ci_compiler::SignatureToken &) {}),
                          want.size());
                const ci_compiler::StackTextCheck guarded = ci_compiler::checkStackText(at, size);
                EXPECT_EQ(guarded.fault, stack.fault);
                EXPECT_EQ(guarded.value, stack.value);
                EXPECT_EQ(guarded.textSize, stack.textSize);
                EXPECT_EQ(guarded.faultOffset, stack.faultOffset);
            }
        }
    }
}

} // namespace
