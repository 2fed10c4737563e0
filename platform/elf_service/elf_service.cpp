// Stand-in device ELF service: a strict, bounds-checked, zero-copy section
// reader for little-endian ELF32 and ELF64 images in memory.
//
// How it decides:
// - tarnELFLoad checks everything once, so lookups never need to: the ELF
//   identification (magic, class 1 or 2, little-endian, EI_VERSION 1), a
//   header that fits, e_version 1, e_shentsize 40 (ELF32) or 64 (ELF64), the
//   section header table inside the image (64-bit arithmetic, no overflow),
//   a name-table index in range that names an SHT_STRTAB section inside the
//   image whose last byte is NUL, and for every section after index 0: its
//   name offset inside the name table and, unless it is SHT_NOBITS, its bytes
//   inside the image. Anything else gives a null handle. e_machine, e_type,
//   e_ehsize and the program headers are not looked at.
// - An image without a section header table, or without a name table
//   (e_shstrndx 0), is rejected: there is nothing to answer by name.
// - Extended numbering is honoured: e_shnum 0 with a non-zero e_shoff takes
//   the count from section 0's sh_size, e_shstrndx 0xffff takes the index
//   from section 0's sh_link; other reserved indexes (0xff00..0xfffe) are out
//   of range.
// - Sections may overlap each other or the headers; that is not a fault.
//   Section 0, any other SHT_NULL section and any section asked for by the
//   empty name are never found.
// - Lookup is by exact name, first match in table order. SHT_NOBITS answers
//   a null pointer and its size; a present section of size 0 answers a
//   non-null pointer into the image (possibly one past its last byte) and 0;
//   a missing section, a null handle or a null name answer null and 0.
// - Nothing is copied: answers point into the caller's image. The handle is
//   one malloc block; if that fails the load gives a null handle.
#include <stdlib.h>
#include <string.h>

#include "hook_points.h"
#include "tarn_elf_service.h"

struct TARNELF {
    const uint8_t *image;
    uint64_t size;
    bool elf64;
    uint64_t shoff;
    uint64_t shnum;
    uint32_t shentsize;
    const char *names; // the name table, NUL-terminated at names[namesSize - 1]
    uint64_t namesSize;
};

namespace ci_compiler {
namespace {

constexpr uint32_t kShtNull = 0;
constexpr uint32_t kShtStrtab = 3;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShnLoreserve = 0xff00;
constexpr uint32_t kShnXindex = 0xffff;

// Little-endian loads; callers have proven [off, off + n) lies in the image.
uint64_t loadLE(const uint8_t *p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = n; i-- > 0;) {
        v = (v << 8) | p[i];
    }
    return v;
}

// [off, off + len) inside [0, size), without overflow.
bool inside(uint64_t off, uint64_t len, uint64_t size) {
    return off <= size && len <= size - off;
}

struct SectionHeader {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
};

// Reads header `index`; the table has been checked to lie in the image.
SectionHeader readHeader(const TARNELF &elf, uint64_t index) {
    const uint8_t *h = elf.image + elf.shoff + index * elf.shentsize;
    SectionHeader s;
    s.name = static_cast<uint32_t>(loadLE(h + 0, 4));
    s.type = static_cast<uint32_t>(loadLE(h + 4, 4));
    if (elf.elf64) {
        s.offset = loadLE(h + 24, 8);
        s.size = loadLE(h + 32, 8);
        s.link = static_cast<uint32_t>(loadLE(h + 40, 4));
    } else {
        s.offset = loadLE(h + 16, 4);
        s.size = loadLE(h + 20, 4);
        s.link = static_cast<uint32_t>(loadLE(h + 24, 4));
    }
    return s;
}

// Fills `elf` from the image, or answers false if it is not well-formed.
bool validate(const uint8_t *image, uint64_t size, TARNELF &elf) {
    if (image == nullptr || size < 16) {
        return false;
    }
    if (image[0] != 0x7f || image[1] != 'E' || image[2] != 'L' || image[3] != 'F') {
        return false;
    }
    if (image[4] != 1 && image[4] != 2) {
        return false; // class
    }
    if (image[5] != 1 || image[6] != 1) {
        return false; // byte order, identification version
    }
    elf.image = image;
    elf.size = size;
    elf.elf64 = image[4] == 2;
    const uint64_t ehsize = elf.elf64 ? 64 : 52;
    if (size < ehsize || loadLE(image + 20, 4) != 1) {
        return false;
    }
    uint32_t shstrndx;
    if (elf.elf64) {
        elf.shoff = loadLE(image + 40, 8);
        elf.shentsize = static_cast<uint32_t>(loadLE(image + 58, 2));
        elf.shnum = loadLE(image + 60, 2);
        shstrndx = static_cast<uint32_t>(loadLE(image + 62, 2));
    } else {
        elf.shoff = loadLE(image + 32, 4);
        elf.shentsize = static_cast<uint32_t>(loadLE(image + 46, 2));
        elf.shnum = loadLE(image + 48, 2);
        shstrndx = static_cast<uint32_t>(loadLE(image + 50, 2));
    }
    if (elf.shentsize != (elf.elf64 ? 64u : 40u) || elf.shoff == 0) {
        return false;
    }
    // Section 0 must be readable before it can carry extended numbers.
    if (!inside(elf.shoff, elf.shentsize, size)) {
        return false;
    }
    const SectionHeader first = readHeader(elf, 0);
    if (elf.shnum == 0) {
        elf.shnum = first.size;
    }
    if (shstrndx == kShnXindex) {
        shstrndx = first.link;
    } else if (shstrndx >= kShnLoreserve) {
        return false;
    }
    // shnum * shentsize cannot overflow once shnum is bounded by the image.
    if (elf.shnum == 0 || elf.shnum > (size - elf.shoff) / elf.shentsize) {
        return false;
    }
    if (shstrndx == 0 || shstrndx >= elf.shnum) {
        return false;
    }
    const SectionHeader names = readHeader(elf, shstrndx);
    if (names.type != kShtStrtab || names.size == 0 || !inside(names.offset, names.size, size) ||
        image[names.offset + names.size - 1] != 0) {
        return false;
    }
    elf.names = reinterpret_cast<const char *>(image + names.offset);
    elf.namesSize = names.size;
    for (uint64_t i = 1; i < elf.shnum; ++i) {
        const SectionHeader s = readHeader(elf, i);
        if (s.type == kShtNull) {
            continue;
        }
        if (s.name >= elf.namesSize) {
            return false;
        }
        if (s.type != kShtNobits && !inside(s.offset, s.size, size)) {
            return false;
        }
    }
    return true;
}

TarnELFSection find(const TARNELF *elf, const char *name) {
    TarnELFSection none = {nullptr, 0};
    // No caller asks for a section without a name.
    if (elf == nullptr || name == nullptr || name[0] == '\0') {
        return none;
    }
    for (uint64_t i = 1; i < elf->shnum; ++i) {
        const SectionHeader s = readHeader(*elf, i);
        if (s.type == kShtNull || strcmp(elf->names + s.name, name) != 0) {
            continue;
        }
        if (s.type == kShtNobits) {
            return TarnELFSection{nullptr, s.size};
        }
        return TarnELFSection{elf->image + s.offset, s.size};
    }
    return none;
}

} // namespace
} // namespace ci_compiler

using namespace ci_compiler;

// The entry points take their C linkage and export from the declarations in
// tarn_elf_service.h, so these definitions must match the contract exactly.
// Each starts at its hook point (nothing outside the probe build).

TARNELF *tarnELFLoad(const void *image, uint32_t size) {
    hooks::onLoad(image, size);
    TARNELF parsed;
    if (!validate(static_cast<const uint8_t *>(image), size, parsed)) {
        return nullptr;
    }
    TARNELF *elf = static_cast<TARNELF *>(malloc(sizeof(TARNELF)));
    if (elf != nullptr) {
        *elf = parsed;
        hooks::onLoaded(elf, image, size);
    }
    return elf;
}

void tarnELFFree(TARNELF *elf) {
    hooks::onFree(elf);
    free(elf);
}

TarnELFSection tarnELFGetSection(TARNELF *elf, const char *name) {
    hooks::onGetSection(elf, name);
    return find(elf, name);
}

#ifndef TARN_ELF_NO_GET_SECTION_SIZE
uint64_t tarnELFGetSectionSize(TARNELF *elf, const char *name) {
    hooks::onGetSectionSize(elf, name);
    return find(elf, name).size;
}
#endif
