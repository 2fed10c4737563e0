// Kernel creation over images from the ELF builder: stack texts and their
// messages, margins, the local-data image, kernel info, the flag word, and
// the failures with what they leave behind.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decode/stack_text.h"
#include "fixtures/elf_builder.h"
#include "kernel/kernel_creation.h"
#include "stack_message.h"
#include "support/guarded_bytes.h"
#include "support/output_capture.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::Bytes;
using ci_test::ElfBuilder;

constexpr uint32_t kShtRiscvAttributes = 0x70000003;
// The leading byte 1 keeps both markers apart from every stack text that the cases use, because
// addStack compares by content and not by address.
const char kMissing[] = "\x01(missing)"; // a stack section left out
const char kNoBits[] = "\x01(nobits)";   // a stack section without bytes

void addStack(ElfBuilder &b, const char *name, const std::string &text) {
    if (text == kMissing) {
        return;
    }
    if (text == kNoBits) {
        // The section states a size of 4 but has no bytes in the file, which is a different case
        // from an empty text.
        b.nobits(name, 4);
        return;
    }
    b.section(name, text);
}

// Builds an image with the three stack sections first and whatever `extra` adds after them, as
// 32-bit ELF unless `elf64` is set.
Bytes kernelImage(const std::string &rv, const std::string &vcu, const std::string &vpu,
                  const std::function<void(ElfBuilder &)> &extra = {}, bool elf64 = false) {
    ElfBuilder b(elf64);
    addStack(b, ".tarn.stack.rv", rv);
    addStack(b, ".tarn.stack.vcu", vcu);
    addStack(b, ".tarn.stack.vpu", vpu);
    // Calling an empty std::function throws, and both the default argument and kernelWith({}) pass
    // one.
    if (extra) {
        extra(b);
    }
    return b.build();
}

// Gives all three cores a valid stack text, so the outcome of creation depends only on the
// sections that `extra` adds.
Bytes kernelWith(const std::function<void(ElfBuilder &)> &extra) {
    return kernelImage("1000\n", "1000\n", "1000\n", extra);
}

// Owns the link output of one creation.
struct Created {
    // Neither start value is one that the tests expect from creation. A later null in `out` or a 0
    // in `result` was therefore written by the call and not left over from here.
    int32_t result = -1;
    CiLinkOut *out = reinterpret_cast<CiLinkOut *>(uintptr_t{0x1234});
    std::string stderrText;

    // The caller's bytes end against an inaccessible page, read-only: a
    // read past them or a write to them faults in any build.
    explicit Created(const Bytes &image) {
        const ci_test::GuardedBytes bytes(image.data(), image.size(), ci_test::GuardedAt::End);
        // The capture spans only the creation call, so stderrText holds that call's messages and
        // nothing that the test prints itself.
        ci_test::OutputCapture capture({STDERR_FILENO});
        result = _ciCreateKernelWithBinary(bytes.data(), bytes.size(), &out);
        stderrText = capture.finish();
    }
    // Frees only after success. Otherwise `out` is null or still the made-up start address, which
    // must never be released or followed.
    ~Created() {
        if (result == 1) {
            ciFreeLinkOut(&out);
        }
    }
    // A copy would hold the same `out`, and the two destructors would release it twice.
    Created(const Created &) = delete;
    Created &operator=(const Created &) = delete;

    // The argument words of the first function in the first compile output. Valid only when
    // `result` is 1, since it follows `out` without a check.
    std::vector<uint64_t> argWords() const {
        const CiFuncOut &f = out->compileOuts->items[0]->funcs->items[0];
        return std::vector<uint64_t>(f.argTypes, f.argTypes + f.argCount);
    }
    // The bytes of the local-data image, by the image's own localSize. That count leaves out .bss
    // and .heap, unlike the localSize of the link output itself. Needs `result` 1 as well.
    Bytes local() const {
        return Bytes(out->image->local, out->image->local + out->image->localSize);
    }
};

// The expected rows follow one pattern: add a fifth, rounded down, then go to the next multiple
// strictly above the sum, of 4 for vpu and of 128 for vcu; rv is the vcu size plus 4352. So 1000
// becomes 1200, then 1204, 1280 and 5632, and even 0 gives 4, 128 and 4480.
TEST(KernelCreation, StackMargins) {
    const struct {
        uint32_t value, vpu, vcu, rv;
    } cases[] = {
        {0, 4, 128, 4480},
        {1000, 1204, 1280, 5632},
        {3, 4, 128, 4480},
        {5, 8, 128, 4480},
        {127, 156, 256, 4608},
        {2048, 2460, 2560, 6912},
        {106, 128, 128, 4480}, // 106 + 21 = 127: a fifth rounded up crosses 128 (and 4)
        {2147483647, 2576980380u, 2576980480u, 2576984832u},
    };
    // The last row is the largest value that a stack text may state. Its results pass 31 bits but
    // still fit in uint32_t, so a signed step in the arithmetic would show here.
    for (const auto &c : cases) {
        EXPECT_EQ(ci_compiler::vpuStackSizeFor(c.value), c.vpu) << c.value;
        EXPECT_EQ(ci_compiler::vcuStackSizeFor(c.value), c.vcu) << c.value;
        EXPECT_EQ(ci_compiler::rvStackSizeFor(c.value), c.rv) << c.value;
    }
}

// The rows agree with three steps in 32-bit arithmetic: round the image up to 16, add bss and
// round up to 16, add heap and round up to 4. For 10, 5 and 7 that is 16, then 21 to 32, then 39
// to 40. In the last row 16 plus 0xFFFFFFFF wraps to 15, which rounds to 16.
TEST(KernelCreation, LocalSizeArithmetic) {
    // clang-format off
    const struct {
        uint32_t image, bss, heap, size;
    } cases[] = {
        {10, 5, 7, 40},
        {0, 0, 0, 0},
        {31, 5, 7, 56},
        {3, 0, 0, 16},
        {0, 0, 1, 4},
        {0, 0xFFFFFFFFu, 0, 0},          // the sum wraps in 32 bits
        {0xFFFFFFFDu, 0, 0, 0},          // so does the first rounding
        {16, 0, 0xFFFFFFFFu, 16},
    };
    // clang-format on
    for (const auto &c : cases) {
        EXPECT_EQ(ci_compiler::localSizeFor(c.image, c.bss, c.heap), c.size)
            << c.image << " " << c.bss << " " << c.heap;
    }
}

// The message calls this core SPU, although its text comes from the section .tarn.stack.rv.
std::string spuMessage(const std::string &text) {
    return ci_test::badStackSizeMessage("SPU", text);
}
std::string vcuMessage(const std::string &text) {
    return ci_test::badStackSizeMessage("VCU", text);
}
std::string vpuMessage(const std::string &text) {
    return ci_test::badStackSizeMessage("VPU", text);
}

// The rows also fix the order of the checks. All three sections must be present with bytes before
// any text is judged, so a missing one fails silently even beside a bad text. Texts are then
// judged rv, vcu, vpu, and only the first bad one is reported. One final line feed is dropped
// first, so "1000\n\n" is reported as "1000\n".
TEST(KernelCreation, StackSectionsAndTheirMessages) {
    const struct {
        const char *name;
        std::string rv, vcu, vpu;
        std::string message;               // empty: no message
        uint32_t rvSize, vcuSize, vpuSize; // when it succeeds
    } cases[] = {
        {"line feeds", "1000\n", "1000\n", "1000\n", "", 5632, 1280, 1204},
        {"zeros", "0", "0", "0", "", 4480, 128, 4},
        {"leading zeros", "0001000\n", "000", "01000", "", 5632, 128, 1204},
        {"largest", "2147483647", "2147483647\n", "2147483647", "", 2576984832u, 2576980480u,
         2576980380u},
        {"CRLF", "1000\r\n", "1000\n", "1000\n", spuMessage("1000\r"), 0, 0, 0},
        {"plus", "1000\n", "+1000\n", "1000\n", vcuMessage("+1000"), 0, 0, 0},
        {"minus", "1000\n", "1000\n", "-1000", vpuMessage("-1000"), 0, 0, 0},
        {"blank", " 1000", "1000", "1000", spuMessage(" 1000"), 0, 0, 0},
        {"two line feeds", "1000\n\n", "1000", "1000", spuMessage("1000\n"), 0, 0, 0},
        {"all three bad", "x", "y", "z", spuMessage("x"), 0, 0, 0},
        {"last two bad", "1000", "y\n", "z", vcuMessage("y"), 0, 0, 0},
        {"empty", "", "1000", "1000", spuMessage(""), 0, 0, 0},
        {"only a line feed", "1000", "\n", "1000", vcuMessage(""), 0, 0, 0},
        {"above 31 bits", "1000", "1000", "2147483648\n", vpuMessage("2147483648"), 0, 0, 0},
        {"no VCU section", "1000\n", kMissing, "1000\n", "", 0, 0, 0},
        {"no SPU section, bad VCU", kMissing, "bad", "bad", "", 0, 0, 0},
        {"VPU without bytes", "1000", "1000", kNoBits, "", 0, 0, 0},
        {"bad SPU, VPU without bytes", "bad", "1000", kNoBits, "", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Created k(kernelImage(c.rv, c.vcu, c.vpu));
        EXPECT_EQ(k.stderrText, c.message);
        // A zero rvSize marks a row that must fail. No successful row can have it, since even the
        // text "0" gives 4480.
        bool succeeds = c.rvSize != 0;
        ASSERT_EQ(k.result, succeeds ? 1 : 0);
        // After a failure `out` must be null, so the size checks below have to be skipped.
        if (!succeeds) {
            EXPECT_EQ(k.out, nullptr);
            continue;
        }
        EXPECT_EQ(k.out->rvStackSize, c.rvSize);
        EXPECT_EQ(k.out->vcuStackSize, c.vcuSize);
        EXPECT_EQ(k.out->vpuStackSize, c.vpuSize);
    }
}

// The line is assembled in a fixed buffer when it fits and written in
// pieces when not: every length from the empty text to 600 bytes steps
// across the point where prefix, text and suffix stop fitting that buffer,
// for each core, with and without the final line feed. Any overrun of the
// buffer fails it under ASan; one that reaches past the spare bytes of the
// stack frame crashes it in any build.
TEST(KernelCreation, BadStackTextOfEveryLengthIsPrintedWhole) {
    // 601 lengths, two endings and three cores make 3606 creations. Length 0 also covers the empty
    // section and the one that holds only a line feed, which both report an empty text.
    for (size_t length = 0; length <= 600; ++length) {
        std::string text(length, 'x');
        if (length > 1) { // a digit inside, never the whole text
            text[length / 2] = '7';
        }
        // The ending never appears in the expected message, because the one final line feed is
        // dropped before the text is printed.
        for (const char *ending : {"", "\n"}) {
            const struct {
                std::string rv, vcu, vpu, message;
            } cores[] = {
                {text + ending, "1000", "1000", spuMessage(text)},
                {"1000", text + ending, "1000", vcuMessage(text)},
                {"1000", "1000", text + ending, vpuMessage(text)},
            };
            for (const auto &core : cores) {
                Created k(kernelImage(core.rv, core.vcu, core.vpu));
                EXPECT_EQ(k.result, 0);
                // ASSERT stops at the first wrong length, where EXPECT could report thousands of
                // failures with the same cause.
                ASSERT_EQ(k.stderrText, core.message) << length << " bytes" << ending;
            }
        }
    }
    // Far beyond the lengths of the loop, so a limit on the pieces themselves would show as a
    // shortened message.
    std::string text(100000, 'x');
    Created k(kernelImage("1000", text + "\n", "1000"));
    EXPECT_EQ(k.result, 0);
    EXPECT_EQ(k.stderrText, vcuMessage(text));
}

// Checks where each piece starts and what fills the space between. With all three, the 5 bytes of
// .data are padded to 8, the 12 bytes of .tarn.map.data run from 8 to 20 and are padded to 24, and
// the 7 bytes of .tarn.map.rodata end the image at 31, unrounded.
TEST(KernelCreation, LocalDataImageLayout) {
    const Bytes data = {0xd1, 0xd2, 0xd3, 0xd4, 0xd5};
    const Bytes mapData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes mapRodata = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};
    // Starts as zeros, so the padding at 5 to 7 and 20 to 23 is compared as well as the data.
    Bytes all(31, 0);
    std::copy(data.begin(), data.end(), all.begin());
    std::copy(mapData.begin(), mapData.end(), all.begin() + 8);
    std::copy(mapRodata.begin(), mapRodata.end(), all.begin() + 24);
    Bytes eightThenThree = {1, 2, 3, 4, 5, 6, 7, 8, 0x21, 0x22, 0x23};
    // The first two pieces are rounded up to 8 even when nothing follows.
    Bytes mapDataRounded = mapData;
    mapDataRounded.resize(16, 0);
    Bytes dataRounded = data;
    dataRounded.resize(8, 0);

    const struct {
        const char *name;
        std::function<void(ElfBuilder &)> sections;
        Bytes local;
    } cases[] = {
        {"all three",
         [&](ElfBuilder &b) {
             b.section(".data", data)
                 .section(".tarn.map.data", mapData)
                 .section(".tarn.map.rodata", mapRodata);
         },
         all},
        {"only map.rodata", [&](ElfBuilder &b) { b.section(".tarn.map.rodata", mapRodata); },
         mapRodata},
        {"only map.data", [&](ElfBuilder &b) { b.section(".tarn.map.data", mapData); },
         mapDataRounded},
        {"only data", [&](ElfBuilder &b) { b.section(".data", data); }, dataRounded},
        {"none", [](ElfBuilder &) {}, {}},
        {"data of 8, empty map.data",
         [&](ElfBuilder &b) {
             // An empty middle section takes no room: .data already fills 8 bytes, so
             // .tarn.map.rodata starts right at offset 8.
             b.section(".data", Bytes{1, 2, 3, 4, 5, 6, 7, 8})
                 .section(".tarn.map.data", Bytes{})
                 .section(".tarn.map.rodata", Bytes{0x21, 0x22, 0x23});
         },
         eightThenThree},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Created k(kernelWith(c.sections));
        ASSERT_EQ(k.result, 1);
        ASSERT_NE(k.out->image->local, nullptr); // even for length 0
        EXPECT_EQ(k.local(), c.local);
    }
}

// The image holds only bytes from the file, so its size stays 10. The link output's size adds the
// other two sections: 10 rounds to 16, plus 5 rounds to 32, plus 7 gives 39, which rounds to 40.
TEST(KernelCreation, LocalSizeCountsBssAndHeap) {
    Created k(kernelWith([](ElfBuilder &b) {
        b.section(".tarn.map.rodata", Bytes(10, 0xaa)).nobits(".bss", 5).nobits(".heap", 7);
    }));
    ASSERT_EQ(k.result, 1);
    EXPECT_EQ(k.out->image->localSize, 10u);
    EXPECT_EQ(k.out->localSize, 40u);

    // With no data, .bss or .heap the size is 0; no minimum is added, unlike the stack sizes.
    Created none(kernelWith({}));
    ASSERT_EQ(none.result, 1);
    EXPECT_EQ(none.out->localSize, 0u);
}

// The attribute bytes are pairs of a tag and a value. Only the row that has both 122 and 123, with
// 0x40 for 122, gives 0. With 0x42, with 122 alone or with neither tag, the size is 8.
TEST(KernelCreation, AsyncCopySizeFollowsTheFlagWord) {
    // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in reading order
    const struct {
        const char *name;
        bool hasAttributes;
        Bytes attributes;
        uint32_t asyncCopySize;
    } cases[] = {
        {"no attributes: all ones", false, {}, 8},
        {"empty attributes: all ones", true, {}, 8},
        {"tag 8 only", true, {8, 1}, 8},
        {"tags 116 and 119", true, {116, 1, 119, 0}, 8},
        {"122 and 123 without the bit", true, {122, 0x40, 123, 1}, 0},
        {"122 and 123 with the bit", true, {122, 0x42, 123, 0}, 8},
        {"122 alone", true, {122, 0x40}, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Created k(kernelWith([&](ElfBuilder &b) {
            // The flag tells a missing section from an empty one, since `attributes` is empty in
            // both rows.
            if (c.hasAttributes) {
                b.typed(".riscv.attributes", kShtRiscvAttributes, c.attributes);
            }
        }));
        ASSERT_EQ(k.result, 1);
        EXPECT_EQ(k.out->asyncCopySize, c.asyncCopySize);
    }
}

// Tokens are split at commas and nothing is trimmed. A blank after a comma becomes the token's
// first character, so " f32p" gets the unknown bit 0x8000000000 plus the pointer bit 0x400. A
// carriage return after "f32p" means that p is no longer last, so the word is the by-value 0x880
// and not 0x480. A trailing comma adds no token, yet a lone comma gives one unknown token.
TEST(KernelCreation, KernelInfoText) {
    const struct {
        const char *name;
        const char *text; // null: no section
        std::vector<uint64_t> words;
    } cases[] = {
        {"no section", nullptr, {}},
        {"empty section", "", {}},
        {"only a line feed", "\n", {}},
        {"one argument", "u32\n", {0x821}},
        {"no line feed", "u32,f32p,j64", {0x821, 0x480, 0x400000000800}},
        {"blanks", "u32, f32p, j64\n", {0x821, 0x8000000400, 0x8000000800}},
        {"pointer last", "f32p\n", {0x480}},
        {"carriage return stays", "f32p\r\n", {0x880}},
        {"one line feed dropped", "f32p\n\n", {0x880}},
        {"trailing comma", "s8,\n", {0x808}},
        {"lone comma", ",\n", {0x8000000800}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Created k(kernelWith([&](ElfBuilder &b) {
            // A null text leaves the section out, while "" adds an empty one; both must give a
            // function without arguments.
            if (c.text != nullptr) {
                b.section(".tarn.kernel.info", std::string(c.text));
            }
        }));
        ASSERT_EQ(k.result, 1);
        ASSERT_EQ(k.out->compileOuts->count, 1u);
        const CiCompileOut *co = k.out->compileOuts->items[0];
        EXPECT_EQ(co->userData, nullptr);
        ASSERT_EQ(co->funcs->count, 1u);
        // The array is allocated even for zero arguments, so a caller never sees null here after a
        // success.
        EXPECT_NE(co->funcs->items[0].argTypes, nullptr);
        EXPECT_EQ(k.argWords(), c.words);
    }
}

// Each of these sections may be absent or empty, but one that claims 16 bytes without having them
// in the file makes the whole creation fail, with no message and with `out` null.
TEST(KernelCreation, SectionWithASizeButNoBytesFailsSilently) {
    for (const char *name :
         {".tarn.kernel.info", ".text", ".rodata", ".data", ".tarn.map.data", ".tarn.map.rodata"}) {
        SCOPED_TRACE(name);
        Created k(kernelWith([&](ElfBuilder &b) { b.nobits(name, 16); }));
        EXPECT_EQ(k.result, 0);
        EXPECT_EQ(k.out, nullptr);
        EXPECT_EQ(k.stderrText, "");
    }
    // A section of size 0 without bytes is simply empty.
    Created empty(kernelWith([](ElfBuilder &b) { b.nobits(".text", 0).nobits(".data", 0); }));
    EXPECT_EQ(empty.result, 1);
}

TEST(KernelCreation, CopiesOfCodeAndConstantPool) {
    const Bytes text = {0x13, 0x05, 0x15, 0x00, 0x67, 0x80, 0x00, 0x00};
    Created k(kernelWith(
        [&](ElfBuilder &b) { b.section(".text", text).section(".rodata", std::string("pool")); }));
    ASSERT_EQ(k.result, 1);
    const CiLinkImage *image = k.out->image;
    EXPECT_EQ(Bytes(image->text, image->text + image->textSize), text);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(image->rodata), image->rodataSize), "pool");
    // Compares addresses, not contents: the link output's text is the image's own block and not a
    // second copy.
    EXPECT_EQ(k.out->text, image->text);
    EXPECT_EQ(k.out->textSize, image->textSize);

    // Missing and empty sections still give a block of their own.
    Created bare(kernelWith([](ElfBuilder &b) { b.section(".text", Bytes{}); }));
    ASSERT_EQ(bare.result, 1);
    EXPECT_NE(bare.out->image->text, nullptr);
    EXPECT_EQ(bare.out->image->textSize, 0u);
    EXPECT_NE(bare.out->image->rodata, nullptr);
    EXPECT_EQ(bare.out->image->rodataSize, 0u);
}

// Each section that creation copies, alone in a kernel, at every size from
// empty to past two words: its bytes arrive whole, the one-byte section
// included. Where each lands is written here from the format: the code and
// the constant pool in blocks of their own, the three data pieces at the
// start of the local image, which the two first round up to 8 bytes.
TEST(KernelCreation, CopiedSectionsOfEverySmallSizeArriveWhole) {
    // Where a section's bytes must arrive. LocalUnrounded is the last piece of the local image,
    // which gets no padding.
    enum class Into { Code, ConstPool, Local, LocalUnrounded };
    const struct {
        const char *name;
        Into into;
    } sections[] = {
        {".text", Into::Code},
        {".rodata", Into::ConstPool},
        {".data", Into::Local},
        {".tarn.map.data", Into::Local},
        {".tarn.map.rodata", Into::LocalUnrounded},
    };
    for (const auto &section : sections) {
        // From 0 to 17 bytes the sizes pass 1, 8 and 16 and one step beyond, where a copy made in
        // words could lose or repeat its tail.
        for (size_t size = 0; size <= 17; ++size) {
            SCOPED_TRACE(testing::Message() << section.name << " of " << size << " bytes");
            Bytes bytes(size);
            for (size_t i = 0; i < size; ++i) {
                // The values run from 0xC1 to at most 0xD1. All differ and none is zero, so a
                // shifted copy or padding in place of data cannot pass.
                bytes[i] = static_cast<uint8_t>(0xC1 + i);
            }
            Created k(kernelWith([&](ElfBuilder &b) { b.section(section.name, bytes); }));
            ASSERT_EQ(k.result, 1) << k.stderrText;
            const CiLinkImage *image = k.out->image;
            const Bytes code(image->text, image->text + image->textSize);
            const Bytes pool(image->rodata, image->rodata + image->rodataSize);
            Bytes local = section.into == Into::Local || section.into == Into::LocalUnrounded
                              ? bytes
                              : Bytes();
            if (section.into == Into::Local) {
                // Rounds up to a multiple of 8 with zeros: 0 stays 0, 1 and 8 give 8, 9 gives 16.
                local.resize((size + 7) / 8 * 8, 0);
            }
            // All three destinations are checked each time, so bytes that also land in a second
            // place fail the test.
            EXPECT_EQ(code, section.into == Into::Code ? bytes : Bytes());
            EXPECT_EQ(pool, section.into == Into::ConstPool ? bytes : Bytes());
            EXPECT_EQ(k.local(), local);
        }
    }
}

// Covers both ELF classes, since the copy must keep the file byte for byte whichever layout its
// headers use.
TEST(KernelCreation, KeepsAWholeCopyOfTheBinary) {
    for (bool elf64 : {false, true}) {
        Bytes image = kernelImage("1000", "1000", "1000", {}, elf64);
        Created k(image);
        ASSERT_EQ(k.result, 1) << elf64;
        const CiLinkImage *li = k.out->image;
        EXPECT_NE(li->elf, image.data());
        EXPECT_EQ(Bytes(li->elf, li->elf + li->elfSize), image);
        EXPECT_EQ(li->reserved, 0u);
        EXPECT_EQ(k.out->reserved, 0u);
    }
}

// A zero size, a null binary or a null `out` returns 0 before `out` is written. This differs from
// a binary that is read and then rejected, which sets `out` to null.
TEST(KernelCreation, ArgumentCheckLeavesOutAlone) {
    Bytes image = kernelImage("1000", "1000", "1000");
    // A made-up address that is only compared, never followed or freed.
    CiLinkOut *const sentinel = reinterpret_cast<CiLinkOut *>(uintptr_t{0x5678});
    CiLinkOut *out = sentinel;
    EXPECT_EQ(_ciCreateKernelWithBinary(image.data(), 0, &out), 0);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(_ciCreateKernelWithBinary(nullptr, image.size(), &out), 0);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(_ciCreateKernelWithBinary(image.data(), image.size(), nullptr), 0);
}

// A binary that passes the argument check but is then refused must set `out` to null, so the
// caller does not keep a stale pointer.
TEST(KernelCreation, RejectedBinaryLeavesOutNull) {
    const Bytes notElf(256, 0x5a);
    Created garbage(notElf);
    EXPECT_EQ(garbage.result, 0);
    EXPECT_EQ(garbage.out, nullptr);
    EXPECT_EQ(garbage.stderrText, "");

    // Cut short: the section table is gone.
    Bytes image = kernelImage("1000", "1000", "1000");
    // The front half still holds the ELF header, so this image gets past a check of the first
    // bytes, unlike the one above.
    image.resize(image.size() / 2);
    Created truncated(image);
    EXPECT_EQ(truncated.result, 0);
    EXPECT_EQ(truncated.out, nullptr);
}

TEST(KernelCreation, RecordsCarryNoStaleHeapBytes) {
    // Fresh blocks come filled with a nonzero byte (glibc's perturbation;
    // ASan fills fresh blocks on its own), so an uncleared gap would show.
    mallopt(M_PERTURB, 0x5a); // NOLINT(concurrency-mt-unsafe): no other thread runs here
    Created k(kernelWith([](ElfBuilder &b) { b.section(".tarn.kernel.info", "u32\n"); }));
    // The setting holds for the whole process, so it is switched off at once, before the checks
    // and the tests that follow.
    mallopt(M_PERTURB, 0); // NOLINT(concurrency-mt-unsafe): no other thread runs here
    ASSERT_EQ(k.result, 1);
    // Reads a record as raw bytes over the range from `from` up to but not including `to`.
    // Comparing fields could not see padding.
    auto gapIsZero = [](const void *record, size_t from, size_t to) {
        const auto *bytes = static_cast<const uint8_t *>(record);
        for (size_t i = from; i < to; ++i) {
            if (bytes[i] != 0) {
                return false;
            }
        }
        return true;
    };
    // The offsets assume a 64-bit build, where a 4-byte count is followed by 4 bytes of padding
    // before an 8-byte pointer, as with argCount and argTypes in CiFuncOut. A change to these
    // records' fields moves the gaps, and the ranges here must follow.
    EXPECT_TRUE(gapIsZero(k.out, 4, 8));
    EXPECT_TRUE(gapIsZero(k.out, 36, 40));
    EXPECT_TRUE(gapIsZero(k.out->compileOuts, 4, 8));
    EXPECT_TRUE(gapIsZero(k.out->compileOuts->items[0]->funcs, 4, 8));
    EXPECT_TRUE(gapIsZero(k.out->compileOuts->items[0]->funcs->items, 4, 8));
}

} // namespace
