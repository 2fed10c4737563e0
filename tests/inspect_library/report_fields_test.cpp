// Every number the two reports print, for binaries whose fields all differ
// from one another: each is the compiler library's own answer for that
// field (through its C interface), or the section's own value written in
// the binary, and sits on its line or in its member. The whole-file samples
// leave decimal numbers aside; this is where they are checked.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.h"
#include "tarn_ci_inspect.h"

namespace {

using Json = nlohmann::json;
using ci_test::Bytes;

// The text is in escaped form: section bytes "4000" and a newline are written here as 4000
// followed by a backslash and an n, since that is how the report prints them between quotes.
struct StackText {
    const char *text; // the section's bytes, as the text report quotes them
    uint32_t value;   // the decimal integer they hold
};

// Expected values that the test doesn't ask of the compiler library: the stack texts and their
// integers, and the two section sizes. They are written by hand, so they must change together with
// the binary they describe.
struct FieldCase {
    const char *label;
    Bytes binary;
    // The order matters: the test walks this array with the same index as its lists of core names,
    // member names and section names.
    StackText stacks[3]; // SPU, VCU, VPU
    uint64_t bss, heap;  // the sections' sizes
};

// A kernel whose flag word is `flags`: tags 122 and 123 hold its low and
// high halves. Without CI_EXFB_HAS_ASYNC_COPY, asyncCopySize is 0.
Bytes withFlags(uint8_t flags) {
    // The sections differ in size (12, 36, 5, 7, 9, 72 and 520 bytes) and the stack texts hold
    // different integers, so a report that puts one section's number on another's line fails. Keep
    // new sizes distinct too.
    return ci_test::ElfBuilder()
        .section(".tarn.stack.rv", "4000\n")
        .section(".tarn.stack.vcu", "96\n")
        .section(".tarn.stack.vpu", "48\n")
        .section(".tarn.kernel.info", "s16p,u8,f32\n")
        .section(".text", std::string(12, '\x13'))
        .section(".rodata", std::string(36, 'r'))
        .section(".data", "abcde")
        .section(".tarn.map.data", "fghijkl")
        .section(".tarn.map.rodata", "mnopqrstu")
        .nobits(".bss", 72)
        .nobits(".heap", 520)
        .section(".riscv.attributes", Bytes{122, flags, 123, 0})
        .build();
}

// The last two binaries differ only in the flag word, 0x14 against 0, so both forms of the
// execution info line are covered. The 72 and 520 repeat the sizes that withFlags gives .bss and
// .heap.
std::vector<FieldCase> fieldCases() {
    return {
        {"kernel_basic.elf",
         ci_test::readFile(ci_test::fixturePath("kernel_basic.elf")),
         {{"1000\\n", 1000}, {"2000\\n", 2000}, {"300\\n", 300}},
         24,
         256},
        {"kernel_basic64.elf",
         ci_test::readFile(ci_test::fixturePath("kernel_basic64.elf")),
         {{"4096\\n", 4096}, {"128\\n", 128}, {"8\\n", 8}},
         40,
         64},
        {"built.elf", withFlags(0x14), {{"4000\\n", 4000}, {"96\\n", 96}, {"48\\n", 48}}, 72, 520},
        {"no-flags.elf", withFlags(0), {{"4000\\n", 4000}, {"96\\n", 96}, {"48\\n", 48}}, 72, 520},
    };
}

// Lowercase digits without leading zeros: 20 gives "0x14" and 0 gives "0x0". The longest result is
// 18 characters and the terminating zero, which fits the buffer.
std::string hex(uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, value);
    return buffer;
}

// The line of `text` that starts with `start`, or "" when none does.
std::string lineStarting(const std::string &text, const std::string &start) {
    // Only line beginnings are tried, so the same words in the middle of a line don't count. The
    // first match wins, and its newline is left off.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a newline runs to the end of the text.
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, start.size(), start) == 0)
            return text.substr(at, end - at);
        // After an unterminated last line this is one past the size, which ends the loop.
        at = end + 1;
    }
    return {};
}

TEST(ReportFields, EveryNumberIsTheLibrarysAnswerForItsField) {
    for (const FieldCase &c : fieldCases()) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.binary.empty());
        CiLinkOut *link = nullptr;
        // The compiler library and, further down, the inspection library get the same bytes, so
        // each reported number can be set against the link output's own.
        ASSERT_EQ(_ciCreateKernelWithBinary(c.binary.data(), c.binary.size(), &link), 1);
        CiLinkOutInfo info{};
        ciGetLinkOutInfo(&info, link);
        const uint32_t code = ciGetLinkOutInstrBuf(link).size;
        const uint32_t constPool = ciGetLinkOutConstPool(link).size;
        const uint32_t image = ciGetLinkOutLocal(link).size;
        const uint32_t binarySize = ciGetLinkOutELFSize(link);
        const uint64_t flags =
            _ciGetExeInfo(c.binary.data(), static_cast<uint32_t>(c.binary.size()));
        const int version =
            _ciGetBinaryVersion(c.binary.data(), static_cast<uint32_t>(c.binary.size()));
        CiFuncOutInfo function{};
        ciGetFuncOutInfo(&function, ciGetBinaryCompileOut(link)->funcs->items, 0);
        // With a single argument, a report that mixed up the arguments' order would go unnoticed.
        ASSERT_GE(function.argCount, 2u);

        CiInspection *inspection = ciInspectBinary(c.binary.data(), c.binary.size(), 0);
        ASSERT_EQ(ciInspectAccepted(inspection), 1);
        const std::string text = ciInspectTextReport(inspection, c.label);
        const Json doc = Json::parse(ciInspectJsonReport(inspection, c.label));

        // These four arrays run in parallel with c.stacks. Note the first entry: the SPU's size is
        // rvStackSize and its section is .tarn.stack.rv, so the names alone don't show the
        // pairing.
        const uint32_t stackSizes[] = {info.rvStackSize, info.vcuStackSize, info.vpuStackSize};
        const char *cores[] = {"SPU", "VCU", "VPU"};
        const char *members[] = {"spu", "vcu", "vpu"};
        const char *sections[] = {".tarn.stack.rv", ".tarn.stack.vcu", ".tarn.stack.vpu"};
        for (size_t i = 0; i < 3; ++i) {
            // The whole line is compared. For built.elf the VCU line must end in: from
            // .tarn.stack.vcu "96\n" = 96. The size before it comes from the library and the
            // integer from the table, so the two are checked separately.
            EXPECT_EQ(lineStarting(text, std::string("  ") + cores[i] + " stack:"),
                      std::string("  ") + cores[i] + " stack: " + std::to_string(stackSizes[i]) +
                          " bytes, from " + sections[i] + " \"" + c.stacks[i].text +
                          "\" = " + std::to_string(c.stacks[i].value))
                << text;
            const Json &stack = doc["stacks"][members[i]];
            EXPECT_EQ(stack["section"], sections[i]);
            EXPECT_EQ(stack["present"], true);
            EXPECT_EQ(stack["value"], c.stacks[i].value);
            EXPECT_EQ(stack["size"], stackSizes[i]);
        }
        EXPECT_EQ(lineStarting(text, "  local size:"),
                  "  local size: " + std::to_string(info.localSize) +
                      " bytes, from local-data image " + std::to_string(image) + ", .bss " +
                      std::to_string(c.bss) + ", .heap " + std::to_string(c.heap));
        // Comparing the whole object also fails on a member that is missing or added, which checks
        // of single members would miss.
        EXPECT_EQ(
            doc["localSize"],
            (Json{{"size", info.localSize}, {"image", image}, {"bss", c.bss}, {"heap", c.heap}}));
        EXPECT_EQ(lineStarting(text, "  asyncCopySize:"),
                  "  asyncCopySize: " + std::to_string(info.asyncCopySize));
        EXPECT_EQ(doc["asyncCopySize"], info.asyncCopySize);
        EXPECT_EQ(lineStarting(text, "  code:"), "  code: " + std::to_string(code) + " bytes");
        EXPECT_EQ(lineStarting(text, "  constant pool:"),
                  "  constant pool: " + std::to_string(constPool) + " bytes");
        EXPECT_EQ(lineStarting(text, "  local-data image:"),
                  "  local-data image: " + std::to_string(image) + " bytes");
        EXPECT_EQ(lineStarting(text, "  kept binary:"),
                  "  kept binary: " + std::to_string(binarySize) + " bytes");
        EXPECT_EQ(doc["images"], (Json{{"code", code},
                                       {"constPool", constPool},
                                       {"localData", image},
                                       {"binary", binarySize}}));
        // The flag word, then its bits' names after a blank when it has any.
        const std::string flagsLine = "  execution info: " + hex(flags);
        // With flags set, one character beyond the number is compared and must be a blank, so
        // 0x140 can't pass for 0x14. With no flags, up to 100 more characters are taken, so
        // anything after "0x0" breaks the match.
        EXPECT_EQ(lineStarting(text, "  execution info: ")
                      .substr(0, flagsLine.size() + (flags != 0 ? 1 : 100)),
                  flagsLine + (flags != 0 ? " " : ""));
        EXPECT_EQ(doc["exeInfo"]["flags"], hex(flags));
        if (flags == 0) {
            EXPECT_EQ(doc["exeInfo"]["bits"], Json::array());
        }
        EXPECT_EQ(lineStarting(text, "  binary version:"),
                  "  binary version: " + std::to_string(version));
        EXPECT_EQ(doc["binaryVersion"], version);

        // Each argument: its index, its word, its size; in order.
        const Json &arguments = doc["functions"][0]["arguments"];
        // This must stop the test on a mismatch, because the loop below indexes the array up to
        // argCount.
        ASSERT_EQ(arguments.size(), function.argCount);
        EXPECT_EQ(doc["functions"][0]["name"], function.name);
        EXPECT_EQ(lineStarting(text, "  function "), std::string("  function ") + function.name +
                                                         ": " + std::to_string(function.argCount) +
                                                         " arguments");
        for (uint32_t i = 0; i < function.argCount; ++i) {
            CiArgOutInfo argument{};
            ciGetArgOutInfo(&argument, function.argTypes, i);
            const uint32_t size = ciGetTySize(argument.argType);
            const std::string start = "    arg " + std::to_string(i) + ": " + hex(argument.argType);
            // The blank after the type word keeps a longer hexadecimal number with the same
            // beginning from matching.
            const std::string line = lineStarting(text, start + " ");
            // The text on both sides closes off the number, so size 4 isn't found in size 48. If
            // no line matched, the search runs on "" and fails here.
            EXPECT_NE(line.find(", size " + std::to_string(size) + ", token \""), std::string::npos)
                << start << " in\n"
                << text;
            EXPECT_EQ(arguments[i]["index"], i);
            EXPECT_EQ(arguments[i]["type"], hex(argument.argType));
            EXPECT_EQ(arguments[i]["size"], size);
        }
        ciInspectFree(inspection);
        // The link output goes last, after the final use of the function and argument details read
        // from it.
        ciFreeLinkOut(&link);
    }
}

// A stack-size section in each form it can take: missing, a size without
// bytes, bytes that are no stack size, and a stack size. A rejected binary
// shows the section without a size, in the text as in the JSON.
TEST(ReportFields, EachFormOfAStackSection) {
    const struct {
        const char *what;
        // nobits is looked at first, then present; with both false the section is left out of the
        // binary.
        bool present, nobits;
        std::string text;
        const char *line; // after "  VCU stack: "
        // The exact object expected, with no "size" member. A null text means there are no bytes
        // to show, while "" means the section is there and empty.
        Json member;
    } cases[] = {
        {"missing",
         false,
         false,
         "",
         "no .tarn.stack.vcu section",
         {{"section", ".tarn.stack.vcu"},
          {"present", false},
          {"text", nullptr},
          {"value", nullptr}}},
        {"a size without bytes",
         true,
         true,
         "",
         ".tarn.stack.vcu without bytes",
         {{"section", ".tarn.stack.vcu"},
          {"present", true},
          {"text", nullptr},
          {"value", nullptr}}},
        {"empty",
         true,
         false,
         "",
         ".tarn.stack.vcu \"\"",
         {{"section", ".tarn.stack.vcu"}, {"present", true}, {"text", ""}, {"value", nullptr}}},
        {"not a number",
         true,
         false,
         "12a\n",
         ".tarn.stack.vcu \"12a\\n\"",
         {{"section", ".tarn.stack.vcu"},
          {"present", true},
          {"text", "12a\n"},
          {"value", nullptr}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ci_test::ElfBuilder builder;
        builder.section(".tarn.stack.rv", "1000\n").section(".tarn.stack.vpu", "128\n");
        if (c.nobits)
            builder.nobits(".tarn.stack.vcu", 8);
        else if (c.present)
            builder.section(".tarn.stack.vcu", c.text);
        // All sections but the VCU's are the same in each case, so differences between the reports
        // come from that one.
        builder.section(".tarn.kernel.info", "u32\n").section(".text", "\x13\x05\x15\x01");
        const Bytes binary = builder.build();
        CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), 0);
        // A rejected binary still yields an inspection, and both reports are made from it.
        ASSERT_EQ(ciInspectAccepted(inspection), 0);
        const std::string text = ciInspectTextReport(inspection, "x");
        // Equality covers the end of the line too, so a trailing size or "= value" after the
        // quoted text would fail.
        EXPECT_EQ(lineStarting(text, "  VCU stack: "), std::string("  VCU stack: ") + c.line)
            << text;
        const Json doc = Json::parse(ciInspectJsonReport(inspection, "x"));
        EXPECT_EQ(doc["stacks"]["vcu"], c.member);
        // The SPU's text beside it is a stack size.
        EXPECT_EQ(doc["stacks"]["spu"], (Json{{"section", ".tarn.stack.rv"},
                                              {"present", true},
                                              {"text", "1000\n"},
                                              {"value", 1000}}));
        ciInspectFree(inspection);
    }
}

} // namespace
