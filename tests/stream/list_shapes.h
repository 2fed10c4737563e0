// Compile-output lists of a given shape for the serialization tests: built
// with the allocation calls the release functions take (the list from
// ciNewCompileOutList, the function list by the caller's choice of calloc,
// as a read stream makes it, or object allocation, as kernel creation makes
// it, every other record and array from malloc), their serialized length,
// and a deep comparison of a rebuilt list with its shape.
#ifndef CI_TEST_STREAM_LIST_SHAPES_H
#define CI_TEST_STREAM_LIST_SHAPES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "tarn_ci_compiler.h"

namespace ci_test {

struct OutShape {
    bool isNull = false;                      // a null entry in the list
    bool nullFuncs = false;                   // funcs is null
    std::vector<std::vector<uint64_t>> funcs; // argument type words per function
};
using ListShape = std::vector<OutShape>;

inline bool operator==(const OutShape &a, const OutShape &b) {
    return a.isNull == b.isNull && a.nullFuncs == b.nullFuncs && a.funcs == b.funcs;
}

// How the CiFuncOutList record is made; the other blocks come from malloc.
using FuncListAlloc = CiFuncOutList *(*)();

inline CiFuncOutList *callocFuncList() {
    return static_cast<CiFuncOutList *>(std::calloc(1, sizeof(CiFuncOutList)));
}

// An empty array is null, or a zero-byte block when emptyBlocks is set, as
// a writer may hold either.
inline CiCompileOutList *buildList(const ListShape &shape, void *userData, FuncListAlloc allocFuncs,
                                   bool emptyBlocks = false) {
    CiCompileOutList *list = ciNewCompileOutList(static_cast<uint32_t>(shape.size()));
    if (list == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        list->items[i] = nullptr;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        const OutShape &o = shape[i];
        if (o.isNull) {
            continue;
        }
        auto *out = static_cast<CiCompileOut *>(std::malloc(sizeof(CiCompileOut)));
        out->userData = userData;
        out->funcs = nullptr;
        list->items[i] = out;
        if (o.nullFuncs) {
            continue;
        }
        CiFuncOutList *funcs = allocFuncs();
        std::memset(static_cast<void *>(funcs), 0, sizeof *funcs);
        out->funcs = funcs;
        // One count for the block and the loop, so the two cannot disagree.
        const size_t funcCount = o.funcs.size();
        funcs->count = static_cast<uint32_t>(funcCount);
        funcs->items = nullptr;
        if (funcCount != 0 || emptyBlocks) {
            funcs->items = static_cast<CiFuncOut *>(std::malloc(funcCount * sizeof(CiFuncOut)));
            if (funcCount != 0) {
                std::memset(static_cast<void *>(funcs->items), 0, funcCount * sizeof(CiFuncOut));
            }
        }
        for (size_t j = 0; j < funcCount; ++j) {
            const std::vector<uint64_t> &args = o.funcs[j];
            CiFuncOut &f = funcs->items[j];
            f.argCount = static_cast<uint32_t>(args.size());
            f.argTypes = nullptr;
            if (!args.empty() || emptyBlocks) {
                f.argTypes = static_cast<uint64_t *>(std::malloc(args.size() * sizeof(uint64_t)));
                if (!args.empty()) {
                    std::memcpy(f.argTypes, args.data(), args.size() * sizeof(uint64_t));
                }
            }
        }
    }
    return list;
}

// The serialized length: the record layout's own sum, with 1 byte for a
// null entry.
inline uint64_t serializedLength(const ListShape &shape) {
    uint64_t n = 9 + (shape.empty() ? 1 : 5 + 8 * shape.size());
    for (const OutShape &o : shape) {
        if (o.isNull) {
            n += 1;
            continue;
        }
        n += 21;
        if (o.nullFuncs) {
            n += 1;
            continue;
        }
        n += 21 + 9 + (o.funcs.empty() ? 1 : 5 + 16 * o.funcs.size());
        for (const std::vector<uint64_t> &args : o.funcs) {
            n += 9 + (args.empty() ? 1 : 5 + 8 * args.size()) + 13 * args.size();
        }
    }
    return n;
}

// A list rebuilt by a read: the shape's counts and words, null for every
// empty array, and `userData` in every compile output. `writer` (may be
// null) is the list that was written: no address of it may reappear.
inline void expectListMatches(const CiCompileOutList *list, const ListShape &shape, void *userData,
                              const CiCompileOutList *writer = nullptr) {
    ASSERT_EQ(list->count, shape.size());
    if (shape.empty()) {
        EXPECT_EQ(list->items, nullptr);
        return;
    }
    ASSERT_NE(list->items, nullptr);
    if (writer != nullptr) {
        EXPECT_NE(list->items, writer->items);
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "compile output " << i);
        const OutShape &o = shape[i];
        const CiCompileOut *out = list->items[i];
        if (o.isNull) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->userData, userData);
        if (writer != nullptr) {
            EXPECT_NE(out, writer->items[i]);
        }
        if (o.nullFuncs) {
            EXPECT_EQ(out->funcs, nullptr);
            continue;
        }
        ASSERT_NE(out->funcs, nullptr);
        ASSERT_EQ(out->funcs->count, o.funcs.size());
        if (o.funcs.empty()) {
            EXPECT_EQ(out->funcs->items, nullptr);
            continue;
        }
        ASSERT_NE(out->funcs->items, nullptr);
        if (writer != nullptr) {
            EXPECT_NE(out->funcs, writer->items[i]->funcs);
            EXPECT_NE(out->funcs->items, writer->items[i]->funcs->items);
        }
        for (size_t j = 0; j < o.funcs.size(); ++j) {
            const CiFuncOut &f = out->funcs->items[j];
            ASSERT_EQ(f.argCount, o.funcs[j].size()) << "function " << j;
            if (o.funcs[j].empty()) {
                EXPECT_EQ(f.argTypes, nullptr) << "function " << j;
                continue;
            }
            ASSERT_NE(f.argTypes, nullptr);
            for (size_t k = 0; k < o.funcs[j].size(); ++k) {
                EXPECT_EQ(f.argTypes[k], o.funcs[j][k]) << "function " << j << " word " << k;
            }
        }
    }
}

// The shape of a list, read off its records.
inline ListShape shapeOf(const CiCompileOutList *list) {
    ListShape shape(list->count);
    for (uint32_t i = 0; i < list->count; ++i) {
        const CiCompileOut *out = list->items[i];
        shape[i].isNull = out == nullptr;
        shape[i].nullFuncs = out != nullptr && out->funcs == nullptr;
        if (out == nullptr || out->funcs == nullptr) {
            continue;
        }
        for (uint32_t j = 0; j < out->funcs->count; ++j) {
            const CiFuncOut &f = out->funcs->items[j];
            shape[i].funcs.emplace_back(f.argTypes, f.argTypes + f.argCount);
        }
    }
    return shape;
}

// A random shape: up to maxOuts entries, some null, some without funcs,
// functions and arguments of 0 to a few.
inline ListShape randomShape(std::mt19937_64 &rng, int maxOuts = 4) {
    auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    ListShape shape(static_cast<size_t>(below(maxOuts + 1)));
    for (OutShape &o : shape) {
        int kind = below(8);
        o.isNull = kind == 0;
        o.nullFuncs = kind == 1;
        if (o.isNull || o.nullFuncs) {
            continue;
        }
        o.funcs.resize(static_cast<size_t>(below(4)));
        for (auto &args : o.funcs) {
            args.resize(static_cast<size_t>(below(5)));
            for (uint64_t &w : args) {
                w = rng();
            }
        }
    }
    return shape;
}

} // namespace ci_test

#endif
