// The built library runs exactly one piece of its own code when it is
// loaded: the load hook. Every other entry of its .init_array would be a
// dynamic initializer (a global with a constructor, <iostream>, ...), which
// the device runtime's loader would run before the library is ready.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "binding/dso_paths.h"
#include "fixtures/elf_builder.h"

namespace ci_test {
namespace {

constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtRela = 4;
constexpr uint32_t kShtInitArray = 14;
constexpr uint16_t kEmX86_64 = 62;
constexpr uint32_t kRelativeX86_64 = 8;
constexpr uint32_t kRelativeAarch64 = 1027;

// Little-endian reads that give 0 past the end, so a damaged file fails the
// checks instead of reading out of bounds.
uint64_t le(const Bytes &b, uint64_t off, unsigned width) {
    if (off > b.size() || width > b.size() - off) {
        return 0;
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        v |= uint64_t{b[off + i]} << (8 * i);
    }
    return v;
}

struct Section {
    uint32_t type;
    uint64_t addr, offset, size;
    uint32_t link;
};

std::vector<Section> sections(const Bytes &elf) {
    std::vector<Section> out;
    const uint64_t shoff = le(elf, 0x28, 8);
    const uint64_t shentsize = le(elf, 0x3a, 2);
    const uint64_t shnum = le(elf, 0x3c, 2);
    for (uint64_t i = 0; i < shnum && shentsize >= 64; ++i) {
        const uint64_t h = shoff + i * shentsize;
        out.push_back(Section{static_cast<uint32_t>(le(elf, h + 4, 4)), le(elf, h + 16, 8),
                              le(elf, h + 24, 8), le(elf, h + 32, 8),
                              static_cast<uint32_t>(le(elf, h + 40, 4))});
    }
    return out;
}

// Names of the functions that the library's .init_array calls.
std::set<std::string> loadTimeFunctions(const Bytes &elf, std::string *problem) {
    const std::vector<Section> all = sections(elf);
    const uint32_t relative = le(elf, 0x12, 2) == kEmX86_64 ? kRelativeX86_64 : kRelativeAarch64;
    std::set<std::string> names;
    for (const Section &init : all) {
        if (init.type != kShtInitArray) {
            continue;
        }
        for (uint64_t at = 0; at + 8 <= init.size; at += 8) {
            // A position-independent library relocates its entries; the
            // addend of the relative relocation is the function's address.
            uint64_t target = le(elf, init.offset + at, 8);
            for (const Section &rela : all) {
                for (uint64_t r = 0; rela.type == kShtRela && r + 24 <= rela.size; r += 24) {
                    const uint64_t base = rela.offset + r;
                    if (le(elf, base, 8) == init.addr + at &&
                        (le(elf, base + 8, 8) & 0xffffffff) == relative) {
                        target = le(elf, base + 16, 8);
                    }
                }
            }
            std::string name;
            for (const Section &symtab : all) {
                if (symtab.type != kShtSymtab || symtab.link >= all.size()) {
                    continue;
                }
                const Section &strtab = all[symtab.link];
                for (uint64_t s = 0; s + 24 <= symtab.size; s += 24) {
                    const uint64_t sym = symtab.offset + s;
                    if ((le(elf, sym + 4, 1) & 0xf) == 2 && le(elf, sym + 8, 8) == target) {
                        const uint64_t n = strtab.offset + le(elf, sym, 4);
                        while (n + name.size() < elf.size() && elf[n + name.size()] != 0 &&
                               name.size() < 256) {
                            name.push_back(static_cast<char>(elf[n + name.size()]));
                        }
                        break;
                    }
                }
            }
            if (name.empty()) {
                *problem += "no function symbol at init entry " + std::to_string(at / 8) + "; ";
            }
            names.insert(name);
        }
    }
    return names;
}

#ifdef CI_TEST_INSTRUMENTED
// Constructors with a priority below 101 are reserved for the
// implementation: sanitizers and coverage register their module data with
// them (_sub_I_00099_0, _sub_I_00100_0: the priority in five digits, then a
// counter). A dynamic initializer of our own is a _GLOBAL__sub_I_<file>
// function and is never dropped.
bool isReservedPriorityConstructor(const std::string &name) {
    const std::string prefix = "_sub_I_";
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 7 ||
        name[prefix.size() + 5] != '_') {
        return false;
    }
    const std::string priority = name.substr(prefix.size(), 5);
    const std::string counter = name.substr(prefix.size() + 6);
    const auto digits = [](const std::string &s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    return digits(priority) && digits(counter) && std::stoi(priority) <= 100;
}

// clang names its sanitizer's module constructor instead.
bool isClangSanitizerConstructor(const std::string &name) {
    return name == "asan.module_ctor";
}

void dropInstrumentationConstructors(std::set<std::string> *names) {
    for (auto it = names->begin(); it != names->end();) {
        const bool instrumentation =
            isReservedPriorityConstructor(*it) || isClangSanitizerConstructor(*it);
        it = instrumentation ? names->erase(it) : std::next(it);
    }
}
#endif

TEST(BindingLoadHook, IsTheLibrarysOnlyLoadTimeCode) {
    const Bytes elf = readFile(CI_TEST_LIBRARY_FILE);
    ASSERT_GT(elf.size(), 64u);
    ASSERT_EQ(le(elf, 0, 4), 0x464c457fu);
    ASSERT_EQ(elf[4], 2) << "a 64-bit library";

    std::string problem;
    std::set<std::string> names = loadTimeFunctions(elf, &problem);
    EXPECT_EQ(problem, "");
    names.erase("frame_dummy"); // the toolchain's start files, not ours
#ifdef CI_TEST_INSTRUMENTED
    dropInstrumentationConstructors(&names);
#endif
    EXPECT_EQ(names, (std::set<std::string>{"_ZN11ci_compiler11_ciRegisterEv"}));
}

} // namespace
} // namespace ci_test
