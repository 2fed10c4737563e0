// The stand-in service on its own: load arbitrary bytes, then look up every
// section name the image's own tables give, and a few absent names. Every
// answer must lie inside the image and agree with the size lookup.
#include <stdint.h>
#include <string.h>

#include "fuzz_check.h"
#include "tarn_elf_service.h"

namespace {

uint64_t le(const uint8_t *p, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        v |= uint64_t{p[i]} << (8 * i);
    }
    return v;
}

struct Image {
    const uint8_t *data;
    size_t size;
};

// Checks one lookup; returns whether it found anything.
bool lookUp(TARNELF *elf, const Image &image, const char *name) {
    const TarnELFSection section = tarnELFGetSection(elf, name);
    FUZZ_CHECK(tarnELFGetSectionSize(elf, name) == section.size);
    if (section.data != nullptr) {
        FUZZ_CHECK(section.data >= image.data && section.data <= image.data + image.size);
        FUZZ_CHECK(section.size <= static_cast<uint64_t>(image.data + image.size - section.data));
        touchBytes(section.data, static_cast<size_t>(section.size));
        return true;
    }
    return section.size != 0;
}

// Section names straight from the image: the loader has checked the tables,
// yet this walk checks every bound again so it cannot be misled by a loader
// fault. Names are copied out, NUL-terminated, at most 255 bytes.
void lookUpEveryName(TARNELF *elf, const Image &image) {
    const uint8_t *d = image.data;
    const bool elf64 = d[4] == 2;
    const uint64_t shoff = elf64 ? le(d + 0x28, 8) : le(d + 0x20, 4);
    const uint64_t entsize = elf64 ? 64 : 40;
    uint64_t shnum = le(d + (elf64 ? 0x3C : 0x30), 2);
    uint64_t strndx = le(d + (elf64 ? 0x3E : 0x32), 2);
    if (shoff > image.size || entsize > image.size - shoff) {
        return;
    }
    const uint8_t *sh0 = d + shoff;
    if (shnum == 0) {
        shnum = elf64 ? le(sh0 + 0x20, 8) : le(sh0 + 0x14, 4);
    }
    if (strndx == 0xffff) {
        strndx = le(sh0 + (elf64 ? 0x28 : 0x18), 4);
    }
    auto header = [&](uint64_t index) -> const uint8_t * {
        if (index >= shnum || index > (image.size - shoff) / entsize - 1) {
            return nullptr;
        }
        return d + shoff + index * entsize;
    };
    const uint8_t *strtab = header(strndx);
    if (strtab == nullptr) {
        return;
    }
    const uint64_t namesOffset = elf64 ? le(strtab + 0x18, 8) : le(strtab + 0x10, 4);
    const uint64_t namesSize = elf64 ? le(strtab + 0x20, 8) : le(strtab + 0x14, 4);
    if (namesOffset > image.size || namesSize > image.size - namesOffset) {
        return;
    }
    const char *names = reinterpret_cast<const char *>(d + namesOffset);
    struct Row {
        char name[256];
        bool named; // the whole name fits, NUL included
        uint32_t type;
        uint64_t offset;
        uint64_t size;
    };
    static Row rows[256];
    const uint64_t limit = shnum < 256 ? shnum : 256;
    uint64_t count = 0;
    for (uint64_t i = 1; i < limit; ++i) {
        const uint8_t *sh = header(i);
        if (sh == nullptr) {
            break;
        }
        Row &row = rows[count++];
        const uint64_t nameOffset = le(sh, 4);
        size_t n = 0;
        while (n < sizeof row.name - 1 && nameOffset + n < namesSize &&
               names[nameOffset + n] != 0) {
            row.name[n] = names[nameOffset + n];
            ++n;
        }
        row.name[n] = '\0';
        row.named = nameOffset + n < namesSize && names[nameOffset + n] == 0;
        row.type = static_cast<uint32_t>(le(sh + 4, 4));
        row.offset = elf64 ? le(sh + 0x18, 8) : le(sh + 0x10, 4);
        row.size = elf64 ? le(sh + 0x20, 8) : le(sh + 0x14, 4);
    }
    for (uint64_t i = 0; i < count; ++i) {
        const Row &row = rows[i];
        lookUp(elf, image, row.name);
        // An unnamed section is never found: the empty name finds nothing.
        if (!row.named || row.type == 0 || row.name[0] == '\0') {
            continue;
        }
        // The first section of that name that is not SHT_NULL answers.
        uint64_t first = 0;
        while (first < i && (rows[first].type == 0 || !rows[first].named ||
                             strcmp(rows[first].name, row.name) != 0)) {
            ++first;
        }
        const Row &hit = rows[first];
        const TarnELFSection s = tarnELFGetSection(elf, row.name);
        FUZZ_CHECK(s.size == hit.size);
        if (hit.type == 8) {
            FUZZ_CHECK(s.data == nullptr);
        } else {
            FUZZ_CHECK(s.data == d + hit.offset);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    TARNELF *elf = tarnELFLoad(data, static_cast<uint32_t>(size));
    if (elf == nullptr) {
        return 0;
    }
    FUZZ_CHECK(size >= 52);
    const Image image = {data, size};
    lookUpEveryName(elf, image);
    static const char *const kAbsent[] = {"", ".absent", ".text.x", ".tarn.stack"};
    for (const char *name : kAbsent) {
        lookUp(elf, image, name);
    }
    FUZZ_CHECK(tarnELFGetSection(elf, "").data == nullptr && tarnELFGetSection(elf, "").size == 0);
    FUZZ_CHECK(tarnELFGetSection(elf, nullptr).data == nullptr);
    FUZZ_CHECK(tarnELFGetSectionSize(elf, nullptr) == 0);
    tarnELFFree(elf);
    FUZZ_CHECK(tarnELFGetSection(nullptr, ".absent").data == nullptr);
    return 0;
}
