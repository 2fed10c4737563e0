// Two readings of a .riscv.attributes section: the library's walk (entries
// from the first byte, no header), recorded from the library's own decoding
// layer, and the standard layout (format version 'A', sub-sections with a
// length and a vendor name, then a file sub-sub-section of attributes), which
// only the tool reads. The lint compares them to say what the library does
// not see.
#ifndef CI_INSPECT_ATTRIBUTES_H
#define CI_INSPECT_ATTRIBUTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ci_inspect {

// The tags whose values the library keeps, from the decoding layer's tag
// table, as a list for messages: "8, 9, 116 to 123".
std::string keptTagsText();

struct WalkEntry {
    uint64_t offset; // of the tag
    uint64_t tag;
    bool hasValue; // a number followed the tag
    uint64_t value;
    bool kept;    // the library records the value
    uint64_t end; // offset after the entry
};

struct LibraryWalk {
    std::vector<WalkEntry> entries;
    bool cutOff = false; // an entry ran past the end; the walk stopped there
    uint64_t cutOffset = 0;
    uint64_t exeInfo = ~0ULL; // the flag word the decoding layer folds from the walk
    int binaryVersion = 0;    // and the binary version
    bool keptAny() const;
};

// The library's walk over the section, entry by entry, as the decoding layer
// reads it.
LibraryWalk recordLibraryWalk(const uint8_t *data, size_t size);

struct StandardAttribute {
    uint64_t offset; // of the tag
    uint64_t tag;
    bool isString; // odd tags carry strings, even tags numbers
    uint64_t value;
    std::string text;
};

struct StandardLayout {
    bool detected = false;
    std::string vendor;          // of the first sub-section
    uint64_t firstAttribute = 0; // where the header ends and the first attribute starts
    std::vector<StandardAttribute> attributes;
    std::string problem; // why decoding stopped early, if it did
};

// Decodes the standard layout; `detected` is false unless the section starts
// with 'A' and a first sub-section whose length fits and whose vendor name
// ends inside it.
StandardLayout readStandardLayout(const uint8_t *data, size_t size);

// The tag's name in the standard layout ("arch", "stack_align"), else what
// the library makes of it ("sets CI_EXFB_HAS_EDMA"); empty when neither is
// known.
std::string attributeTagName(uint64_t tag);

} // namespace ci_inspect

#endif
