// The keeping forms of the layer serialize a copy of a list's entries (the
// C function stamps userData into what it writes), and a write stream
// carries the writer's addresses. So their bytes are the C function's on the
// caller's list except where those hold the address of the list's array or
// of one of its compile outputs: there they hold the copy's.
#ifndef CI_TEST_CXX_ENTRY_ADDRESSES_H
#define CI_TEST_CXX_ENTRY_ADDRESSES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tarn_ci_compiler.h"

namespace ci_test {

// `actual` is `expected` (the C function's bytes for `list`) with any
// pointer-sized run that holds one of the list's entry addresses in
// `expected` replaced by some other non-null address.
inline ::testing::AssertionResult sameButEntryAddresses(const std::vector<uint8_t> &actual,
                                                        const std::vector<uint8_t> &expected,
                                                        const CiCompileOutList *list) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " bytes where the C function writes " << expected.size();
    }
    std::vector<const void *> addresses;
    if (list != nullptr && list->items != nullptr) {
        addresses.push_back(list->items);
        for (uint32_t i = 0; i < list->count; ++i) {
            if (list->items[i] != nullptr) {
                addresses.push_back(list->items[i]);
            }
        }
    }
    auto entryAddressAt = [&](size_t at) {
        if (at + sizeof(void *) > expected.size()) {
            return false;
        }
        for (const void *address : addresses) {
            if (std::memcmp(&expected[at], &address, sizeof address) == 0) {
                return true;
            }
        }
        return false;
    };
    for (size_t at = 0; at < expected.size();) {
        if (entryAddressAt(at)) {
            const void *copy = nullptr;
            std::memcpy(&copy, &actual[at], sizeof copy);
            if (copy == nullptr) {
                return ::testing::AssertionFailure() << "a null address at byte " << at;
            }
            at += sizeof(void *);
        } else if (actual[at] != expected[at]) {
            return ::testing::AssertionFailure() << "byte " << at << " differs";
        } else {
            ++at;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace ci_test

#endif
