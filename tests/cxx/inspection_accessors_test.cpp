// The accessors of tarn_ci_inspect.hpp against the C functions they wrap,
// on binaries that are accepted, refused, warned about or no binary at all,
// at every index and one past each count; and an Inspection that gives back
// every block its inspection took, however it was moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_inspect.h"
#include "tarn_ci_inspect.hpp"

namespace {

// Both null, or both texts and equal.
::testing::AssertionResult sameText(const char *a, const char *b) {
    // The first half settles the case where just one pointer is null. The second half is reached
    // only when both are null or both are set, so testing a alone is enough before b is read as
    // text.
    if ((a == nullptr) != (b == nullptr) || (a != nullptr && std::string(a) != b)) {
        return ::testing::AssertionFailure() << (a ? a : "(null)") << " vs " << (b ? b : "(null)");
    }
    return ::testing::AssertionSuccess();
}

// Compared member by member, so a size added to CiInspectSizes is checked only once it is listed
// here too.
bool sameSizes(const CiInspectSizes &a, const CiInspectSizes &b) {
    return a.rvStackSize == b.rvStackSize && a.vcuStackSize == b.vcuStackSize &&
           a.vpuStackSize == b.vpuStackSize && a.localSize == b.localSize &&
           a.asyncCopySize == b.asyncCopySize && a.codeSize == b.codeSize &&
           a.constPoolSize == b.constPoolSize && a.localImageSize == b.localImageSize &&
           a.binarySize == b.binarySize;
}

// Both sides of every comparison below must be inspected with the same options, or their warnings
// and counts need not match.
constexpr unsigned kAllOptions = CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT;

// The fixtures: accepted ones, refused ones, some with several warnings,
// and a file that is no binary.
const char *const kFixtures[] = {
    "kernel_basic.elf",
    "kernel_road.elf",
    "kernel_no_attributes.elf",
    "inspect_stack_crlf.elf",
    "inspect_args.elf",
    "inspect_std_attrs.elf",
    "inspect_stack_sign_blank.elf",
    "inspect_stack_missing.elf",
    "inspect_local_size_wraps.elf",
    "inspect_not_elf.txt",
};

// Each fixture is inspected twice, once through the layer and once through the C interface, and
// every answer of the first is held against the second. The two own separate results, so texts are
// compared by content and not by address.
TEST(CxxInspectionAccessors, EachAnswersAsItsCFunction) {
    size_t mostWarnings = 0;
    size_t mostArguments = 0;
    for (const char *name : kFixtures) {
        SCOPED_TRACE(name);
        const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(name));
        ASSERT_FALSE(binary.empty());
        tarn_ci::Inspection owner = tarn_ci::inspect(binary, kAllOptions);
        // A raw inspection that no owner holds: it stays alive for all the C queries of this round
        // and is given back by hand at the end.
        CiInspection *c = ciInspectBinary(binary.data(), binary.size(), kAllOptions);
        // Empty and refused are different states: a refused binary, even the file that is no
        // binary, must still yield an inspection that can say why.
        ASSERT_FALSE(owner.empty());

        CiInspectRefusal refusal{};
        // The C function gives the reason twice, as its return value and in the record it fills;
        // this line checks the former and the code() line below the latter.
        EXPECT_EQ(owner.reason(), ciInspectRefusal(c, &refusal));
        const tarn_ci::Refusal r = owner.refusal();
        EXPECT_EQ(r.code(), refusal.reason);
        // A Refusal is true when there is a refusal, the opposite sense of the owner, which is
        // true when the binary was accepted.
        EXPECT_EQ(static_cast<bool>(r), refusal.reason != CI_INSPECT_ACCEPTED);
        EXPECT_TRUE(sameText(r.name(), refusal.name));
        EXPECT_TRUE(sameText(r.section(), refusal.section));
        EXPECT_EQ(r.hasOffset(), refusal.hasOffset != 0);
        EXPECT_EQ(r.offset(), refusal.offset);
        EXPECT_TRUE(sameText(r.message(), refusal.message));
        EXPECT_EQ(owner.accepted(), ciInspectAccepted(c) != 0);
        EXPECT_EQ(static_cast<bool>(owner), owner.accepted());

        CiInspectSizes sizes{};
        const bool hasSizes = ciInspectSizes(c, &sizes) != 0;
        // An ASSERT, because the dereference below needs a value on the layer's side whenever C
        // has one.
        ASSERT_EQ(owner.sizes().has_value(), hasSizes);
        if (hasSizes) {
            EXPECT_TRUE(sameSizes(*owner.sizes(), sizes));
        }
        uint64_t flags = 0;
        const bool hasFlags = ciInspectExeInfo(c, &flags) != 0;
        // Comparing Maybes keeps "no flags" apart from "flags that are 0": when the C query fails,
        // an empty Maybe is expected and not one holding the untouched 0.
        EXPECT_EQ(owner.exeInfo(),
                  hasFlags ? tarn_ci::Maybe<uint64_t>(flags) : tarn_ci::Maybe<uint64_t>());
        int version = 0;
        const bool hasVersion = ciInspectBinaryVersion(c, &version) != 0;
        EXPECT_EQ(owner.binaryVersion(),
                  hasVersion ? tarn_ci::Maybe<int>(version) : tarn_ci::Maybe<int>());

        ASSERT_EQ(owner.functionCount(), ciInspectFunctionCount(c));
        // The bound is inclusive on purpose: with one function, f runs over 0 and 1, and at 1 the
        // name and the argument count must still be what C answers for an index out of range.
        for (size_t f = 0; f <= owner.functionCount(); ++f) {
            SCOPED_TRACE(f);
            EXPECT_TRUE(sameText(owner.functionName(f), ciInspectFunctionName(c, f)));
            ASSERT_EQ(owner.argumentCount(f), ciInspectArgumentCount(c, f));
            mostArguments = std::max(mostArguments, owner.argumentCount(f));
            // Runs at least once even when the count is 0, so a function without arguments still
            // has its index 0 queried.
            for (size_t i = 0; i <= owner.argumentCount(f); ++i) {
                SCOPED_TRACE(i);
                CiInspectArgument argument{};
                const bool has = ciInspectArgument(c, f, i, &argument) != 0;
                const tarn_ci::Maybe<CiInspectArgument> got = owner.argument(f, i);
                ASSERT_EQ(got.has_value(), has);
                if (has) {
                    EXPECT_EQ(got->typeWord, argument.typeWord);
                    EXPECT_EQ(got->size, argument.size);
                    EXPECT_TRUE(sameText(got->token, argument.token));
                }
            }
        }

        ASSERT_EQ(owner.warningCount(), ciInspectWarningCount(c));
        mostWarnings = std::max(mostWarnings, owner.warningCount());
        // As with the arguments, the last round asks one past the end; with 2 warnings, i is 0, 1
        // and 2.
        for (size_t i = 0; i <= owner.warningCount(); ++i) {
            SCOPED_TRACE(i);
            CiInspectWarning warning{};
            const bool has = ciInspectWarning(c, i, &warning) != 0;
            const tarn_ci::Maybe<CiInspectWarning> got = owner.warning(i);
            ASSERT_EQ(got.has_value(), has);
            if (has) {
                EXPECT_TRUE(sameText(got->code, warning.code));
                EXPECT_TRUE(sameText(got->section, warning.section));
                EXPECT_EQ(got->located, warning.located);
                EXPECT_EQ(got->offset, warning.offset);
                EXPECT_EQ(got->length, warning.length);
                EXPECT_TRUE(sameText(got->bytes, warning.bytes));
                EXPECT_TRUE(sameText(got->message, warning.message));
            }
        }
        EXPECT_EQ(owner.disagreementCount(), ciInspectDisagreementCount(c));

        // The reports carry the caller's label.
        const std::string label = std::string("label of ") + name;
        const std::string text = owner.textReport(label.c_str());
        EXPECT_EQ(text, ciInspectTextReport(c, label.c_str()));
        // Equality alone would also hold if both reports dropped the label, so its presence is
        // checked separately.
        EXPECT_NE(text.find(label), std::string::npos);
        const std::string json = owner.jsonReport(label.c_str());
        EXPECT_EQ(json, ciInspectJsonReport(c, label.c_str()));
        EXPECT_NE(json.find(label), std::string::npos);
        ciInspectFree(c);
    }
    // The table reaches the indexes past the first.
    EXPECT_GE(mostWarnings, 2u);
    EXPECT_GE(mostArguments, 2u);
}

// Blocks that op() took and did not give back.
template <class Op> long leftBehind(Op op) {
    // Must be constructed before op() runs and read after it returns, so whatever op() owns has to
    // be destroyed inside op() to count as given back.
    ci_test::AllocInjector injector;
    op();
    return injector.unreleased();
}

// The moved-from owners are what this test reads.
// NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
TEST(CxxInspectionAccessors, AnOwnerGivesBackItsInspectionOnEveryPath) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("inspect_stack_crlf.elf"));
    ASSERT_FALSE(binary.empty());
    // Done outside leftBehind, so that blocks kept from opening the service are not charged to the
    // first path in the table.
    ciInspectFree(ciInspectBinary(binary.data(), binary.size(), kAllOptions)); // opens the service
    const struct {
        const char *name;
        void (*op)(const ci_test::Bytes &binary);
    } paths[] = {
        {"destroyed",
         [](const ci_test::Bytes &b) {
             // The owner and the report's string both go at the end of the lambda, before the
             // count is read.
             tarn_ci::Inspection owner = tarn_ci::inspect(b, kAllOptions);
             (void)owner.jsonReport("x");
         }},
        {"reset", [](const ci_test::Bytes &b) { tarn_ci::inspect(b, kAllOptions).reset(); }},
        {"moved, then assigned over",
         [](const ci_test::Bytes &b) {
             tarn_ci::Inspection first = tarn_ci::inspect(b, kAllOptions);
             tarn_ci::Inspection second = std::move(first);
             // Two inspections are at stake: the one moved out of first must be freed by this
             // assignment, and the new one when second is destroyed. The emptied first has nothing
             // to give back.
             second = tarn_ci::inspect(b, kAllOptions);
         }},
        {"the refusal of a temporary",
         [](const ci_test::Bytes &b) { (void)tarn_ci::inspect(b, kAllOptions).refusal().code(); }},
        {"given up, then freed by the caller",
         [](const ci_test::Bytes &b) {
             tarn_ci::Inspection owner = tarn_ci::inspect(b, kAllOptions);
             // After release() the caller alone owns the inspection, and the owner's destructor
             // must not free it again.
             ciInspectFree(owner.release());
         }},
    };
    for (const auto &path : paths) {
        SCOPED_TRACE(path.name);
        // An EXPECT, so one leaking path does not keep the remaining ones from being tried.
        EXPECT_EQ(leftBehind([&] { path.op(binary); }), 0);
    }
}
// NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)

} // namespace
