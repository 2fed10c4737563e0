// A device binary whose texts hold bytes that would end a line, start a
// terminal sequence or not be UTF-8, with the form text output shows each
// in (quoted) and the form JSON gives it: for the tool's tests and the
// library's.
#ifndef CI_TESTS_INSPECT_HOSTILE_BINARY_H
#define CI_TESTS_INSPECT_HOSTILE_BINARY_H

#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"

namespace ci_test {

struct HostileSectionText {
    const char *section;
    std::string bytes;
    std::string shown; // between the quotes of the text report
    std::string json;  // the JSON string's value
};

inline const HostileSectionText kHostileSectionTexts[] = {
    {".tarn.stack.rv", "1000\x1b]0;title\x07\n", "1000\\x1b]0;title\\x07\\n",
     "1000\x1b]0;title\x07\n"},
    {".tarn.stack.vpu", "128\r\nforged.elf: accepted\n", "128\\r\\nforged.elf: accepted\\n",
     "128\r\nforged.elf: accepted\n"},
    {".tarn.kernel.info", "u32\x1b[2J\nforged.elf: accepted\xff\\\n",
     "u32\\x1b[2J\\nforged.elf: accepted\\xff\\\\\\n",
     "u32\x1b[2J\nforged.elf: accepted\xef\xbf\xbd\\\n"},
};

// The texts above, with the sections the library needs beside them; the
// stack texts make it a refused binary.
inline Bytes hostileTextsBinary() {
    ElfBuilder builder;
    builder.section(".tarn.stack.vcu", "256\n")
        .typed(".riscv.attributes", 0x70000003, Bytes{116, 1})
        .section(".text", Bytes{0x67, 0x80, 0x00, 0x00});
    for (const HostileSectionText &text : kHostileSectionTexts)
        builder.section(text.section, text.bytes);
    return builder.build();
}

// The text report and the JSON document of that binary show each text in
// its form, and the text report has no byte of a control sequence.
template <class Json> void expectHostileTextsShown(const std::string &text, const Json &doc) {
    EXPECT_EQ(text.find_first_of("\x1b\r\x07\xff"), std::string::npos) << text;
    for (const HostileSectionText &c : kHostileSectionTexts) {
        SCOPED_TRACE(c.section);
        const std::string section = c.section;
        EXPECT_NE(text.find(section + " \"" + c.shown + "\"\n"), std::string::npos) << text;
        const Json &value = section == ".tarn.kernel.info" ? doc["kernelInfo"]
                            : section == ".tarn.stack.rv"  ? doc["stacks"]["spu"]["text"]
                                                           : doc["stacks"]["vpu"]["text"];
        EXPECT_EQ(value, c.json);
    }
}

} // namespace ci_test

#endif
