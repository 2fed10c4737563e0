// Every message the refusal code can give, for every reason of the list and
// every section the kernel plan reads, against the words written out here:
// each in static storage, the same text at the same address on every call,
// and still readable once the sections it was made from are gone.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "decode/kernel_plan.h"
#include "decode/kernel_sections.h"
#include "device_elf.h"
#include "reason_list.h"
#include "refusal.h"

namespace {

using ci_compiler::KernelRefusal;
using ci_compiler::KernelSection;

// The words of each plan fault's message; "{}" stands for the section's
// name, and `missing` is said of a section the binary lacks.
struct PlanWords {
    KernelRefusal fault;
    CiInspectReason code;
    bool namesSection;
    const char *present;
    const char *missing;
};
const PlanWords kPlanWords[] = {
    {KernelRefusal::NotLoaded, CI_INSPECT_NOT_LOADED, false,
     "the device ELF service does not load it", "the device ELF service does not load it"},
    {KernelRefusal::NoStackText, CI_INSPECT_NO_STACK_TEXT, true, "{} has a size but no bytes",
     "it has no {} section"},
    {KernelRefusal::BadStackText, CI_INSPECT_BAD_STACK_TEXT, true, "{} is not a decimal integer",
     "{} is not a decimal integer"},
    {KernelRefusal::SizeWithoutBytes, CI_INSPECT_SIZE_WITHOUT_BYTES, true,
     "{} has a size but no bytes", "{} has a size but no bytes"},
    {KernelRefusal::TooLargeForHost, CI_INSPECT_TOO_LARGE_FOR_HOST, true,
     "{} is larger than this host can hold", "{} is larger than this host can hold"},
    // The image's pieces, in image order, whichever of them overflows.
    {KernelRefusal::LocalImageTooLarge, CI_INSPECT_LOCAL_IMAGE_TOO_LARGE, true,
     "the local-data image of .data, .tarn.map.data, .tarn.map.rodata is larger than this host "
     "can hold",
     "the local-data image of .data, .tarn.map.data, .tarn.map.rodata is larger than this host "
     "can hold"},
};

// The reasons that concern no section, and their words ("" where the
// service gives its own).
struct PlainWords {
    CiInspectReason code;
    const char *message;
};
const PlainWords kPlainWords[] = {
    {CI_INSPECT_EMPTY_BINARY, "the binary is empty"},
    {CI_INSPECT_SERVICE_MISSING, ""},
    {CI_INSPECT_SERVICE_INCOMPLETE, ""},
    {CI_INSPECT_OUT_OF_MEMORY, "out of memory"},
    {CI_INSPECT_UNEXPLAINED, "the library refuses it, but its own decoders find no reason to"},
};

std::string withSection(const char *words, const char *section) {
    std::string text = words;
    const size_t at = text.find("{}");
    return at == std::string::npos ? text : text.replace(at, 2, section);
}

// The words above cover every row of the list, and no row twice.
TEST(RefusalTexts, TheWordsCoverEveryReason) {
    for (const ci_inspect::ReasonRow &row : ci_inspect::kReasonRows) {
        SCOPED_TRACE(row.name);
        size_t found = 0;
        for (const PlanWords &words : kPlanWords)
            found += words.code == row.code && row.fromPlan && words.fault == row.fault ? 1 : 0;
        for (const PlainWords &words : kPlainWords)
            found += words.code == row.code && !row.fromPlan ? 1 : 0;
        EXPECT_EQ(found, row.code == CI_INSPECT_ACCEPTED ? 0u : 1u);
    }
}

TEST(RefusalTexts, EveryPlanMessageIsStaticAndWordedSo) {
    for (const PlanWords &words : kPlanWords) {
        for (const ci_compiler::KernelSectionRow &row : ci_compiler::kKernelSections) {
            for (bool present : {true, false}) {
                SCOPED_TRACE(std::string(row.name) + (present ? " present" : " missing"));
                auto raw = std::make_unique<ci_inspect::RawView>();
                raw->loaded = true;
                for (const ci_compiler::KernelSectionRow &each : ci_compiler::kKernelSections) {
                    ci_inspect::RawSection &section =
                        raw->sections[static_cast<size_t>(each.section)];
                    section.name = each.name;
                    section.present = present || each.section != row.section;
                }
                const ci_compiler::KernelPlanRefusal plan{words.fault, row.section, true, 7, {}};
                const ci_inspect::Refusal refusal = ci_inspect::planRefusal(*raw, plan);
                const ci_inspect::Refusal again = ci_inspect::planRefusal(*raw, plan);
                raw.reset();

                EXPECT_EQ(refusal.reason, words.code);
                EXPECT_EQ(refusal.message, again.message) << "a text made anew on each call";
                EXPECT_EQ(std::string(refusal.message),
                          withSection(present ? words.present : words.missing, row.name));
                if (words.namesSection) {
                    EXPECT_EQ(refusal.section, again.section);
                    EXPECT_STREQ(refusal.section, row.name);
                    EXPECT_TRUE(refusal.hasOffset);
                    EXPECT_EQ(refusal.offset, 7u);
                } else {
                    EXPECT_EQ(refusal.section, nullptr);
                    EXPECT_FALSE(refusal.hasOffset);
                }
            }
        }
    }
}

TEST(RefusalTexts, EveryPlainMessageIsStaticAndWordedSo) {
    for (const PlainWords &words : kPlainWords) {
        SCOPED_TRACE(ci_inspect::reasonName(words.code));
        const ci_inspect::Refusal refusal = ci_inspect::plainRefusal(words.code);
        EXPECT_EQ(refusal.reason, words.code);
        EXPECT_STREQ(refusal.message, words.message);
        EXPECT_EQ(refusal.message, ci_inspect::plainRefusal(words.code).message);
        EXPECT_EQ(refusal.section, nullptr);
        EXPECT_FALSE(refusal.hasOffset);
    }
    // The service's text is taken as given, not copied.
    static const char serviceText[] = "cannot load the device ELF service";
    EXPECT_EQ(ci_inspect::plainRefusal(CI_INSPECT_SERVICE_MISSING, serviceText).message,
              serviceText);
}

} // namespace
