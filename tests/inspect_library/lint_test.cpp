// The lint's rules through the C interface, on small images of the test ELF
// builder, each stated from the format: how a stack-size text and a
// kernel-info token are read and why, where each warning points, which
// warnings a binary gets and in what order (the stack texts, the kernel
// info, the build attributes, the sizes, the sections without bytes).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "tarn_ci_inspect.h"

namespace {

using ci_test::Bytes;
using ci_test::ElfBuilder;

const Bytes kReturn = {0x67, 0x80, 0x00, 0x00};

struct Sections {
    const char *rv = "1000\n"; // null: left out
    const char *vcu = "256\n";
    std::string vpu = "128\n";
    std::string info = "u32\n";
    bool attributes = true; // 116 = 1, the library's flat form
};

Bytes kernel(const Sections &s) {
    ElfBuilder builder;
    if (s.rv)
        builder.section(".tarn.stack.rv", std::string(s.rv));
    if (s.vcu)
        builder.section(".tarn.stack.vcu", std::string(s.vcu));
    builder.section(".tarn.stack.vpu", s.vpu);
    builder.section(".tarn.kernel.info", s.info);
    if (s.attributes)
        builder.typed(".riscv.attributes", 0x70000003, Bytes{116, 1});
    builder.section(".text", kReturn);
    return builder.build();
}

struct Seen {
    std::string code, section;
    int located;
    uint64_t offset, length;
    std::string bytes, message;
};

std::vector<Seen> warningsOf(const Bytes &binary) {
    const std::unique_ptr<CiInspection, decltype(&ciInspectFree)> inspection(
        ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT), &ciInspectFree);
    std::vector<Seen> seen;
    for (size_t i = 0; i < ciInspectWarningCount(inspection.get()); ++i) {
        CiInspectWarning w{};
        EXPECT_EQ(ciInspectWarning(inspection.get(), i, &w), 1);
        seen.push_back({w.code, w.section, w.located, w.offset, w.length, w.bytes, w.message});
    }
    return seen;
}

std::string hexByte(unsigned byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", byte);
    return text;
}

// How the format's readers name one byte of a stack-size text.
std::string describedByte(unsigned byte) {
    switch (byte) {
    case '\r':
        return "a carriage return";
    case '\n':
        return "a line feed";
    case ' ':
        return "a blank";
    case '\t':
        return "a tab";
    case '+':
        return "a sign ('+')";
    case '-':
        return "a sign ('-')";
    }
    // Printable ASCII, the blank aside, is shown as itself; anything else as
    // its value.
    if (byte > 0x20 && byte < 0x7f)
        return std::string("the character '") + static_cast<char>(byte) + "'";
    char text[8];
    std::snprintf(text, sizeof text, "0x%x", byte);
    return std::string("the byte ") + text;
}

// Every byte that is not a digit, after a first digit of the VPU text: one
// warning at that byte, named as the format names it, and, being the first
// bad text, the one the library reports. A carriage return just before the
// final line feed is a CRLF ending; a second line feed is one more than the
// one the library drops.
TEST(StackText, EveryByteThatIsNotADigitIsNamedAndPlaced) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte >= '0' && byte <= '9')
            continue;
        SCOPED_TRACE(byte);
        Sections s;
        s.vpu = std::string("1") + static_cast<char>(byte) + "\n";
        const std::vector<Seen> seen = warningsOf(kernel(s));
        ASSERT_EQ(seen.size(), 1u);
        const Seen &w = seen[0];
        EXPECT_EQ(w.code, "stack-text");
        EXPECT_EQ(w.section, ".tarn.stack.vpu");
        EXPECT_EQ(w.located, 1);
        EXPECT_EQ(w.offset, 1u);
        EXPECT_EQ(w.length, 1u);
        EXPECT_EQ(w.bytes, hexByte(byte));
        std::string hint;
        if (byte == '\r')
            hint = " (a CRLF line ending?)";
        if (byte == '\n')
            hint = " (only one final line feed is dropped)";
        const std::string holds = " holds " + describedByte(byte) + " at byte 1" + hint +
                                  ", and the library reads only the digits 0 to 9 and one final "
                                  "line feed; the library rejects the binary with the message ";
        EXPECT_NE(w.message.find(holds), std::string::npos) << w.message;
        EXPECT_EQ(w.message.rfind("the VPU stack-size text ", 0), 0u) << w.message;
    }
}

// The other faults of a text, each at its bound, and texts that are fine.
TEST(StackText, EachFaultAtItsBound) {
    struct Case {
        const char *label;
        std::string vpu;
        bool warned;
        uint64_t offset, length;
        const char *bytes;
        std::string says;
    } cases[] = {
        {"empty", "", true, 0, 0, "",
         "the VPU stack-size text \"\" is empty, so the library has "
         "no value to read; the library rejects"},
        {"only a line feed", "\n", true, 0, 1, "0a",
         " holds only a line feed, so the library has no value to read; the library rejects"},
        {"one above the largest", "2147483648\n", true, 0, 10, "32 31 34 37 34 38 33 36 34 38",
         " is above 2147483647, the largest stack size the library reads; the library rejects"},
        {"the largest", "2147483647\n", false, 0, 0, "", ""},
        {"no line ending", "64", false, 0, 0, "", ""},
        // The fault on the section's last byte: its byte is still shown.
        {"fault on the last byte", "12x", true, 2, 1, "78", " holds the character 'x' at byte 2,"},
        // A carriage return that does not end the text is no line ending.
        {"carriage return inside", "1\r0\n", true, 1, 1, "0d",
         " holds a carriage return at byte 1, and the library"},
        // The message quotes the text less the line ending the library drops.
        {"quoted as the library writes it", "1x\n", true, 1, 1, "78",
         "with the message \"[C+I Error] VPU stack size : 1x is not a decimal integer\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Sections s;
        s.vpu = c.vpu;
        const std::vector<Seen> seen = warningsOf(kernel(s));
        ASSERT_EQ(seen.size(), c.warned ? 1u : 0u);
        if (!c.warned)
            continue;
        EXPECT_EQ(seen[0].code, "stack-text");
        EXPECT_EQ(seen[0].located, 1);
        EXPECT_EQ(seen[0].offset, c.offset);
        EXPECT_EQ(seen[0].length, c.length);
        EXPECT_EQ(seen[0].bytes, c.bytes);
        EXPECT_NE(seen[0].message.find(c.says), std::string::npos) << seen[0].message;
    }
}

// The library writes the message of the first bad text only, and none when
// it refuses the binary before it reads the texts: a later bad text says
// what refuses the binary first.
TEST(StackText, OnlyTheFirstRefusalIsTheLibrarysMessage) {
    Sections s;
    s.rv = nullptr;
    s.vcu = "+1\n";
    s.vpu = "x\n";
    const std::vector<Seen> seen = warningsOf(kernel(s));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, "stack-missing");
    EXPECT_EQ(seen[0].section, ".tarn.stack.rv");
    EXPECT_EQ(seen[0].located, 0);
    for (size_t i : {1, 2}) {
        EXPECT_EQ(seen[i].code, "stack-text");
        EXPECT_NE(seen[i].message.find(", but refuses it first: it has no .tarn.stack.rv section"),
                  std::string::npos)
            << seen[i].message;
    }
    s.rv = "1000\n";
    const std::vector<Seen> second = warningsOf(kernel(s));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(
        second[0].message.find("; the library rejects the binary with the message "
                               "\"[C+I Error] VCU stack size : +1 is not a decimal integer\""),
        std::string::npos)
        << second[0].message;
    EXPECT_NE(second[1].message.find("; the library would reject the binary with the message "
                                     "\"[C+I Error] VPU stack size : x is not a decimal integer\", "
                                     "but refuses it first: .tarn.stack.vcu is not a decimal "
                                     "integer"),
              std::string::npos)
        << second[1].message;
}

// Kernel-info tokens, each warned about with why the format reads it as it
// does (or not warned about), at its bytes in the section.
TEST(KernelInfo, EachTokenIsExplainedByTheFormat) {
    struct Expected {
        size_t index;
        uint64_t offset, length;
        std::string says; // the whole message after "argument N \"token\" "
    };
    const std::string unknown = "comes out unrecognised (0x8000000800, CI_TY_UNKNOWN): ";
    const std::string knownKinds = "(f, j, s, u)";
    struct Case {
        const char *label;
        std::string info;
        std::vector<Expected> warnings;
    } cases[] = {
        {"a first empty token",
         ",u32\n",
         {{0, 0, 0,
           unknown + "the token is empty (the text "
                     "starts with a comma)"}}},
        {"an empty token between commas",
         "u32,,u32\n",
         {{1, 4, 0,
           unknown + "the token is empty "
                     "(two commas in a row)"}}},
        // A comma that ends the text starts no token.
        {"a final comma", "u32,\n", {}},
        {"blanks before the kind letter",
         " u32,\vu32\n",
         {{0, 0, 4,
           unknown + "it begins with a blank, so its kind letter is that blank; "
                     "\"u32\" would give 0x821"},
          {1, 5, 4,
           unknown + "it begins with the byte 0xb, so its kind letter is that blank (a "
                     "blank after the comma?); \"u32\" would give 0x821"}}},
        {"a fix that gives no type bits is not offered",
         " j32\n",
         {{0, 0, 4, unknown + "it begins with a blank, so its kind letter is that blank"}}},
        {"digits first",
         "9u32,0u32\n",
         {{0, 0, 4,
           unknown + "it begins with a digit, so its kind letter is '9': the kind letter "
                     "(f, j, s or u) must come first"},
          {1, 5, 4,
           unknown + "it begins with a digit, so its kind letter is '0': the kind letter "
                     "(f, j, s or u) must come first"}}},
        {"letters the library does not know",
         "!32,~32,\x7f"
         "32,\x80,x\n",
         {{0, 0, 3, unknown + "the kind letter '!' is not one the library knows " + knownKinds},
          {1, 4, 3, unknown + "the kind letter '~' is not one the library knows " + knownKinds},
          {2, 8, 3,
           unknown + "it begins with the byte 0x7f, not a kind letter the library knows " +
               knownKinds},
          {3, 12, 1,
           unknown + "it begins with the byte 0x80, not a kind letter the library knows " +
               knownKinds},
          {4, 14, 1, unknown + "the kind letter 'x' is not one the library knows " + knownKinds}}},
        // 'h' has a width row (32, CI_TY_H32) but a base of CI_TY_UNKNOWN.
        {"a letter whose every token is unknown",
         "h32\n",
         {{0, 0, 3,
           "comes out unrecognised (0x18000000800, CI_TY_UNKNOWN): the library marks every token "
           "of kind 'h' unknown (h32 also gets CI_TY_H32)"}}},
        {"no width", "s\n", {{0, 0, 1, unknown + "it has no width (no digit 1 to 9)"}}},
        // The width is the first run of the digits 1 to 9: "u01" is u1,
        // "u320" is u32.
        {"widths read from the first run of 1 to 9",
         "u01,u320\n",
         {{0, 0, 3,
           "comes out unrecognised (0x8000000801, CI_TY_UNKNOWN): width 1 (the width is the first "
           "run of the digits 1 to 9, so \"01\" reads as 1) is not one the library knows for 'u' "
           "(8, 16, 32, 64)"}}},
        // The pointer marker is the last character: a blank after it makes
        // the token by value; a blank after a token without one changes
        // nothing.
        {"blanks after the token",
         "u32 ,u32p ,u32p\t,u32\r\n",
         {{1, 5, 5,
           "is passed by value (0x821): it ends in a blank, so its last character is not the "
           "pointer marker 'p'; \"u32p\" would give 0x421"},
          {2, 11, 5,
           "is passed by value (0x821): it ends in a tab, so its last character is not the "
           "pointer marker 'p'; \"u32p\" would give 0x421"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Sections s;
        s.info = c.info;
        const std::vector<Seen> seen = warningsOf(kernel(s));
        ASSERT_EQ(seen.size(), c.warnings.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            const Expected &want = c.warnings[i];
            SCOPED_TRACE(want.index);
            EXPECT_EQ(seen[i].code, "arg-token");
            EXPECT_EQ(seen[i].section, ".tarn.kernel.info");
            EXPECT_EQ(seen[i].located, 1);
            EXPECT_EQ(seen[i].offset, want.offset);
            EXPECT_EQ(seen[i].length, want.length);
            const std::string head = "argument " + std::to_string(want.index) + " ";
            EXPECT_EQ(seen[i].message.rfind(head, 0), 0u) << seen[i].message;
            const std::string tail = " " + want.says;
            EXPECT_TRUE(seen[i].message.size() >= tail.size() &&
                        seen[i].message.compare(seen[i].message.size() - tail.size(), tail.size(),
                                                tail) == 0)
                << seen[i].message << "\nwant the end: " << tail;
        }
    }
}

// Which warnings a binary gets, in their order: the stack texts, the kernel
// info, the build attributes, the sizes, then the sections read or copied
// without bytes.
TEST(Warnings, ComeInTheirOrderWithTheirPlaces) {
    struct Want {
        const char *code;
        const char *section;
        const char *says;
    };
    struct Case {
        const char *label;
        Bytes binary;
        std::vector<Want> warnings;
    };
    // A 64-bit image: .heap of 2^32 + 16 bytes, of which kernel creation
    // keeps 16, beside a .bss of 2^32 - 16: the 32-bit sum wraps to 0, and
    // the larger piece summed is .bss.
    const Bytes wraps = ElfBuilder(true)
                            .section(".tarn.stack.rv", "1000\n")
                            .section(".tarn.stack.vcu", "256\n")
                            .section(".tarn.stack.vpu", "128\n")
                            .section(".tarn.kernel.info", "x32\n")
                            .nobits(".bss", 0xfffffff0ULL)
                            .nobits(".heap", 0x100000010ULL)
                            .section(".text", kReturn)
                            .build();
    // The other way round: .bss of 2^33 - 16 bytes, kept 2^32 - 16, and a
    // .heap of 16: the sum wraps, and names what was summed.
    const Bytes bssWraps = ElfBuilder(true)
                               .section(".tarn.stack.rv", "1000\n")
                               .section(".tarn.stack.vcu", "256\n")
                               .section(".tarn.stack.vpu", "128\n")
                               .section(".tarn.kernel.info", "u32\n")
                               .typed(".riscv.attributes", 0x70000003, Bytes{116, 1})
                               .nobits(".bss", 0x1fffffff0ULL)
                               .nobits(".heap", 16)
                               .section(".text", kReturn)
                               .build();
    const Bytes refused = ElfBuilder()
                              .section(".tarn.stack.rv", "1000\n")
                              .section(".tarn.stack.vcu", "256\n")
                              .section(".tarn.stack.vpu", "12x")
                              .section(".tarn.kernel.info", "u32,x\n")
                              .typed(".riscv.attributes", 0x70000003, Bytes{})
                              .section(".text", kReturn)
                              .nobits(".rodata", 8)
                              .nobits(".bss", 16)
                              .build();
    // Texts without bytes; a .bss of 2^32 + 8 bytes, of which creation keeps 8.
    const Bytes textsWithoutBytes = ElfBuilder(true)
                                        .section(".tarn.stack.rv", "1000\n")
                                        .nobits(".tarn.stack.vcu", 4)
                                        .section(".tarn.stack.vpu", "128\n")
                                        .nobits(".tarn.kernel.info", 4)
                                        .typed(".riscv.attributes", 0x70000003, Bytes{116, 1})
                                        .nobits(".bss", 0x100000008ULL)
                                        .section(".text", kReturn)
                                        .build();
    const Bytes attributesWithoutBytes = ElfBuilder()
                                             .section(".tarn.stack.rv", "1000\n")
                                             .section(".tarn.stack.vcu", "256\n")
                                             .section(".tarn.stack.vpu", "128\n")
                                             .section(".tarn.kernel.info", "u32\n")
                                             .nobits(".riscv.attributes", 8)
                                             .nobits(".text", 4)
                                             .build();
    const std::string allOnes = "so the flag word is all ones (0xffffffffffffffff): every CI_EXFB "
                                "bit reads as set, CI_EXFB_HAS_ASYNC_COPY included, and "
                                "asyncCopySize is 8";
    const Case cases[] = {
        {"accepted, sizes cut and wrapped",
         wraps,
         {{"arg-token", ".tarn.kernel.info", "argument 0 \"x32\""},
          {"no-attributes", ".riscv.attributes",
           "no such section: the binary has no build "
           "attributes, "},
          {"size-cut", ".heap",
           "has a size of 4294967312 bytes, of which the library keeps the low 32 bits: 16 bytes"},
          {"local-size-wraps", ".bss",
           "the local size is summed in 32 bits and wraps: local-data image 0, .bss 4294967280, "
           ".heap 16 give 0"}}},
        {"accepted, .bss cut and wrapped",
         bssWraps,
         {{"size-cut", ".bss",
           "has a size of 8589934576 bytes, of which the library keeps the low 32 bits: "
           "4294967280 bytes"},
          {"local-size-wraps", ".bss",
           "the local size is summed in 32 bits and wraps: local-data image 0, .bss 4294967280, "
           ".heap 16 give 0"}}},
        {"refused, with a copied section without bytes",
         refused,
         {{"stack-text", ".tarn.stack.vpu", "holds the character 'x' at byte 2"},
          {"arg-token", ".tarn.kernel.info", "argument 1 \"x\""},
          {"no-attributes", ".riscv.attributes", "the section is empty, "},
          {"no-bytes", ".rodata",
           "has a size of 8 bytes but no bytes in the file (a NOBITS section); the library cannot "
           "copy it and rejects the binary without a message"}}},
        // Refused: the local size is not summed, so it does not wrap.
        {"texts without bytes, .bss cut",
         textsWithoutBytes,
         {{"no-bytes", ".tarn.stack.vcu",
           "has a size of 4 bytes but no bytes in the file (a NOBITS section); the library finds "
           "no stack-size text and rejects the binary without a message"},
          {"no-bytes", ".tarn.kernel.info",
           "has a size of 4 bytes but no bytes in the file (a NOBITS section); the library "
           "rejects the binary without a message"},
          {"size-cut", ".bss",
           "has a size of 4294967304 bytes, of which the library keeps the low 32 bits: 8 "
           "bytes"}}},
        {"attributes and code without bytes",
         attributesWithoutBytes,
         {{"no-attributes", ".riscv.attributes", "the section has no bytes, "},
          {"no-bytes", ".text", "has a size of 4 bytes but no bytes in the file"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<Seen> seen = warningsOf(c.binary);
        ASSERT_EQ(seen.size(), c.warnings.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].code, c.warnings[i].code);
            EXPECT_EQ(seen[i].section, c.warnings[i].section);
            EXPECT_NE(seen[i].message.find(c.warnings[i].says), std::string::npos)
                << seen[i].message;
            if (seen[i].code == "no-attributes") {
                EXPECT_NE(seen[i].message.find(allOnes), std::string::npos) << seen[i].message;
            }
            // Warnings about a whole section or a size name no bytes.
            if (seen[i].code != "stack-text" && seen[i].code != "arg-token") {
                EXPECT_EQ(seen[i].located, 0);
                EXPECT_EQ(seen[i].bytes, "");
            }
        }
    }
}

} // namespace

namespace {

// A section in the standard layout, read by the library from byte 0 as
// entries (a kept tag takes a number, tags 4 and 10 a string, any other tag a
// number and then a string), worked out by hand. The header is 'A', a
// sub-section length, the vendor "rv", a file sub-sub-section tag and its
// length: the attributes start at byte 13.
TEST(StandardLayout, TheWarningSaysWhatEachReadingFinds) {
    // 13: 5 "rv32"; 19: 9 "At!" (odd: a string); 24: 6 = 1; 26: 31 "a" (a
    // tag without a name).
    // The library's walk: 0 (tag 65, number 28, string ""), 3 (tag 0,
    // number 0, "rv"), 8 (tag 1, number 21, ""), 11 (tag 0, number 0, then
    // the string "\5rv32" up to byte 19), 19 (tag 9 kept, the number 'A'),
    // 21 (tag 116 kept, the number '!'), 23 (tag 0, number 6, string
    // "\1\37a"), which ends at the section's end.
    const Bytes inStep = {'A', 28,  0,   0, 0, 'r', 'v', 0,   1, 21, 0, 0,  0,   5, 'r',
                          'v', '3', '2', 0, 9, 'A', 't', '!', 0, 6,  1, 31, 'a', 0};
    // A sub-sub-section of 2^19 bytes: the third byte of its length, 8, is a
    // kept tag, so the walk's entry at byte 11 takes the length's last byte
    // as its number and ends exactly where the attributes start. The
    // sub-section length 2^19 + 7 puts another 8 at byte 3. One attribute,
    // tag 5 and a string of 'x' to the end, which the walk meets in step.
    Bytes inStepAtTheEnd = {'A', 7, 0, 8, 0, 'r', 'v', 0, 1, 0, 0, 8, 0, 5};
    inStepAtTheEnd.resize((size_t{1} << 19) + 8 - 1, 'x');
    inStepAtTheEnd.push_back(0);
    // The header alone: the walk's entry at byte 11 runs past the end.
    const Bytes headerOnly = {'A', 12, 0, 0, 0, 'r', 'v', 0, 1, 5, 0, 0, 0};
    const std::string layout = "the section is in the standard attribute layout (format version "
                               "'A', vendor \"rv\", attributes from byte 13), but the library "
                               "reads entries from byte 0: it reads the header as entries (";
    struct Want {
        const char *code;
        uint64_t length;
        std::string message;
    };
    const struct {
        const char *label;
        Bytes attributes;
        std::vector<Want> warnings;
    } cases[] = {
        {"attributes missed, one recorded that is not there, a string read as a number",
         inStep,
         {{"attr-standard-layout", 13,
           layout + "tag 65 at byte 0, tag 0 at byte 3, tag 1 at byte 8, tag 0 at byte 11), the "
                    "last of which runs on to byte 19; a standard reading finds tag 5 (arch) = "
                    "\"rv32\" at byte 13, tag 6 (unaligned_access) = 1 at byte 24, tag 31 = \"a\" "
                    "at byte 26, which the library's walk does not see; the walk records tag "
                    "116 = 33 at byte 21, which a standard reading does not find; the library "
                    "reads the string \"At!\" of tag 9 as the number 65"}}},
        {"the header read ending where the attributes start",
         inStepAtTheEnd,
         {{"attr-standard-layout", 13,
           layout + "tag 65 at byte 0, tag 8 at byte 3, tag 114 at byte 5, tag 1 at byte 8, tag 8 "
                    "at byte 11); every tag of a standard reading is also seen by the library's "
                    "walk, but only because the header's string skips happen to end in step; the "
                    "walk records tag 8 = 0 at byte 3, tag 8 = 0 at byte 11, which a standard "
                    "reading does not find"}}},
        {"no attribute after the header",
         headerOnly,
         {{"attr-standard-layout", 13,
           layout + "tag 65 at byte 0, tag 0 at byte 3, tag 1 at byte 8); a standard reading finds "
                    "no complete attribute; the entry at byte 11 runs past the section's end, so "
                    "the walk stops there"},
          {"no-attributes", 13,
           "the library's walk finds none of the tags it keeps (8, 9, 116 to 123), so the flag "
           "word is all ones (0xffffffffffffffff): every CI_EXFB bit reads as set, "
           "CI_EXFB_HAS_ASYNC_COPY included, and asyncCopySize is 8; the entry at byte 11 runs "
           "past the section's end, so the walk stops there"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<Seen> seen = warningsOf(ci_test::kernelWithAttributes(c.attributes));
        ASSERT_EQ(seen.size(), c.warnings.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].code, c.warnings[i].code);
            EXPECT_EQ(seen[i].section, ".riscv.attributes");
            EXPECT_EQ(seen[i].located, 1);
            EXPECT_EQ(seen[i].offset, 0u);
            EXPECT_EQ(seen[i].length, c.warnings[i].length);
            EXPECT_EQ(seen[i].message, c.warnings[i].message);
        }
    }
}

} // namespace
