// The C++ layer's documented rules at run time, built as C++17 and as C++20
// with the standard library's assertions on (and so the layer's checked
// mode, which must keep every rule): iterators that the standard
// algorithms step by arithmetic, checked access that never reads past the
// count (the records sit against an inaccessible page), the null and empty
// inputs of views and owners, owners whose release functions differ, the
// userData-keeping write over every pattern of values, const owners that
// serialize, the probes read as optionals, and the names of bits.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#if __cplusplus >= 202002L
#include <span>
#endif
#include <string>
#include <utility>
#include <vector>

#include "entry_addresses.h"
#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.hpp"

// The standard library's assertions turn the checked mode on by themselves.
static_assert(TARN_CI_HPP_CHECKED == 1, "_GLIBCXX_ASSERTIONS gives the checked layer");

namespace {

using ci_test::Bytes;

Bytes road() {
    return ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
}

// `count` objects of T that end where an inaccessible page begins: a read
// of one element past them stops the test.
template <class T> class AgainstGuardPage {
public:
    explicit AgainstGuardPage(size_t count) : count_(count) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *map =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            return;
        }
        base_ = static_cast<uint8_t *>(map);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~AgainstGuardPage() {
        if (base_ != nullptr) {
            munmap(base_, 2 * page_);
        }
    }
    AgainstGuardPage(const AgainstGuardPage &) = delete;
    AgainstGuardPage &operator=(const AgainstGuardPage &) = delete;

    T *data() const {
        return base_ != nullptr ? reinterpret_cast<T *>(base_ + page_ - count_ * sizeof(T))
                                : nullptr;
    }

private:
    size_t count_;
    size_t page_ = 0;
    uint8_t *base_ = nullptr;
};

// Indexes at and around the end, and past 2^32 (an index cut to 32 bits
// would wrap to a valid one).
std::vector<size_t> indexesAround(size_t count) {
    return {
        0,       count - 1, count, count + 1, UINT32_MAX, size_t{1} << 32, (size_t{1} << 32) + 1,
        SIZE_MAX};
}

TEST(CxxLayerRules, IteratorsStepByArithmetic) {
    const Bytes binary = road();
    const tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    ASSERT_TRUE(kernel);
    const tarn_ci::ArgumentRange args = kernel.functions()[0].args();
    ASSERT_GE(args.size(), 2u);
    std::vector<uint64_t> words;
    for (uint32_t i = 0; i < args.size(); ++i) {
        words.push_back(args[i].type());
    }

    // An input iterator's std::prev(end) never returns; _GLIBCXX_ASSERTIONS
    // stops it.
    EXPECT_EQ(std::prev(args.end())->type(), words.back());
    EXPECT_EQ(std::prev(args.end(), 2)->type(), words[words.size() - 2]);
    EXPECT_EQ(std::distance(args.begin(), args.end()), static_cast<std::ptrdiff_t>(words.size()));
    EXPECT_EQ(std::distance(args.end(), args.begin()), -static_cast<std::ptrdiff_t>(words.size()));
    EXPECT_EQ(std::next(args.begin(), 1)->type(), words[1]);
    auto it = args.end();
    std::advance(it, -1);
    EXPECT_EQ(it->type(), words.back());

    std::vector<uint64_t> reversed;
    for (auto r = std::make_reverse_iterator(args.end());
         r != std::make_reverse_iterator(args.begin()); ++r) {
        reversed.push_back(r->type());
    }
    EXPECT_EQ(reversed, std::vector<uint64_t>(words.rbegin(), words.rend()));
    const std::reverse_iterator<tarn_ci::ArgumentRange::iterator> last(args.end());
    EXPECT_EQ((*last).type(), words.back());
    EXPECT_EQ(last[1].type(), words[words.size() - 2]);

    // The algorithms that need more than an input iterator.
    const std::vector<tarn_ci::Argument> copied(args.begin(), args.end());
    EXPECT_TRUE(std::equal(args.begin(), args.end(), copied.begin(), copied.end()));
    EXPECT_EQ(std::adjacent_find(args.begin(), args.end()) - args.begin(),
              std::adjacent_find(words.begin(), words.end()) - words.begin());

    // The other ranges' iterators are the same kind.
    const tarn_ci::FunctionRange functions = kernel.functions();
    EXPECT_EQ(std::prev(functions.end())->argCount(), args.size());
    const tarn_ci::CompileOutList list = tarn_ci::CompileOutList::create(3);
    EXPECT_EQ(std::distance(list.begin(), list.end()), 3);
    EXPECT_FALSE(*std::prev(list.end()));
    EXPECT_EQ(std::make_reverse_iterator(list.end()) - std::make_reverse_iterator(list.begin()),
              -3);
}

// Each operator of the ranges' iterators (one template serves them all)
// against the positions the iterators stand for, over every pair of
// positions of a small range, its end included.
TEST(CxxLayerRules, IteratorOperatorsFollowTheirPositions) {
    const uint64_t words[] = {CI_TY_INT8, CI_TY_INT16, CI_TY_INT32, CI_TY_INT64};
    constexpr std::ptrdiff_t kCount = 4;
    const tarn_ci::ArgumentRange args(words, kCount);
    using Iterator = tarn_ci::ArgumentRange::iterator;
    const Iterator begin = args.begin();
    for (std::ptrdiff_t a = 0; a <= kCount; ++a) {
        SCOPED_TRACE(a);
        const Iterator at = begin + a;
        ASSERT_EQ(at - begin, a);
        for (std::ptrdiff_t b = 0; b <= kCount; ++b) {
            SCOPED_TRACE(b);
            const Iterator other = begin + b;
            EXPECT_EQ(at == other, a == b);
            EXPECT_EQ(at != other, a != b);
            EXPECT_EQ(at < other, a < b);
            EXPECT_EQ(at <= other, a <= b);
            EXPECT_EQ(at > other, a > b);
            EXPECT_EQ(at >= other, a >= b);
            EXPECT_EQ(at - other, a - b);
            EXPECT_TRUE(at + (b - a) == other);
            EXPECT_TRUE((b - a) + at == other);
            EXPECT_TRUE(at - (a - b) == other);
            Iterator stepped = at;
            stepped += b - a;
            EXPECT_TRUE(stepped == other);
            stepped -= b - a;
            EXPECT_TRUE(stepped == at);
            if (b < kCount) {
                EXPECT_EQ(at[b - a].type(), words[b]);
            }
        }
        if (a < kCount) {
            EXPECT_EQ((*at).type(), words[a]);
            EXPECT_EQ(at->type(), words[a]);
            Iterator it = at;
            EXPECT_TRUE(it++ == at); // the position before the step
            EXPECT_EQ(it - at, 1);
            it = at;
            EXPECT_TRUE(++it == at + 1); // the position after it
            EXPECT_EQ(it - at, 1);
        }
        if (a > 0) {
            Iterator it = at;
            EXPECT_TRUE(it-- == at);
            EXPECT_EQ(at - it, 1);
            it = at;
            EXPECT_TRUE(--it == at - 1);
            EXPECT_EQ(at - it, 1);
        }
    }
}

TEST(CxxLayerRules, AtNeverReadsPastTheCount) {
    constexpr uint32_t kCount = 3;
    const uint64_t words[kCount] = {CI_TY_POINTER | CI_TY_INT32, CI_TY_INT8, CI_TY_J64};

    const AgainstGuardPage<uint64_t> argMemory(kCount);
    ASSERT_NE(argMemory.data(), nullptr);
    std::copy(words, words + kCount, argMemory.data());
    const tarn_ci::ArgumentRange args(argMemory.data(), kCount);

    const AgainstGuardPage<CiFuncOut> funcMemory(kCount);
    ASSERT_NE(funcMemory.data(), nullptr);
    for (uint32_t i = 0; i < kCount; ++i) {
        funcMemory.data()[i] = CiFuncOut{i, argMemory.data()};
    }
    const tarn_ci::FunctionRange functions(funcMemory.data(), kCount);

    const AgainstGuardPage<uint8_t> byteMemory(kCount);
    ASSERT_NE(byteMemory.data(), nullptr);
    std::memcpy(byteMemory.data(), "\x07\x08\x09", kCount);
    const tarn_ci::ByteView bytes(byteMemory.data(), kCount);

    const tarn_ci::CompileOutList list = tarn_ci::CompileOutList::create(kCount);
    ASSERT_TRUE(list);

    for (const size_t i : indexesAround(kCount)) {
        SCOPED_TRACE(i);
        const bool inside = i < kCount;
        const tarn_ci::Maybe<tarn_ci::Argument> arg = args.at(i);
        ASSERT_EQ(arg.has_value(), inside);
        // The value of an empty Maybe stops the checked layer (this test's).
        EXPECT_EQ(arg.value_or(tarn_ci::Argument()).type(), inside ? words[i] : 0);
        const tarn_ci::Maybe<tarn_ci::Function> func = functions.at(i);
        ASSERT_EQ(func.has_value(), inside);
        EXPECT_EQ(func.value_or(tarn_ci::Function()).argCount(), inside ? i : 0);
        const tarn_ci::Maybe<uint8_t> byte = bytes.at(i);
        ASSERT_EQ(byte.has_value(), inside);
        EXPECT_EQ(byte.value_or(0), inside ? 7 + i : 0);
        // A null entry inside the list is a value: an empty view.
        const tarn_ci::Maybe<tarn_ci::CompileOutView> entry = list.at(i);
        ASSERT_EQ(entry.has_value(), inside);
        EXPECT_FALSE(entry.value_or(tarn_ci::CompileOutView()));
    }
    // The checked form of the last argument is the unchecked one.
    EXPECT_EQ(*args.at(args.size() - 1), args[args.size() - 1]);
    EXPECT_FALSE(args.at(args.size()));

    // A list's operator[] answers an empty view for every index that is not
    // below its size: the one entry here is no null entry.
    const Bytes binary = road();
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    const tarn_ci::CompileOutList one = tarn_ci::readCompileOutList(kernel.serialize());
    ASSERT_EQ(one.size(), 1u);
    for (const size_t i : indexesAround(1)) {
        SCOPED_TRACE(i);
        const bool inside = i == 0;
        EXPECT_EQ(static_cast<bool>(one[i]), inside);
        EXPECT_EQ(static_cast<bool>(kernel.compileOuts()[i]), inside);
        EXPECT_EQ(static_cast<bool>(std::as_const(kernel).compileOuts()[i]), inside);
        EXPECT_EQ(one.at(i).has_value(), inside);
    }
}

TEST(CxxLayerRules, NullAndEmptyInputsGiveEmptyViews) {
    const uint64_t words[2] = {CI_TY_INT8, CI_TY_INT16};
    const CiFuncOut funcs[1] = {{2, nullptr}};
    const uint8_t byte = 1;
    const struct {
        const char *name;
        tarn_ci::ArgumentRange range;
    } argCases[] = {
        {"default", tarn_ci::ArgumentRange()},
        {"null words, count 4", tarn_ci::ArgumentRange(nullptr, 4)},
        {"words, count 0", tarn_ci::ArgumentRange(words, 0)},
    };
    for (const auto &c : argCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.range.size(), 0u);
        EXPECT_TRUE(c.range.empty());
        EXPECT_TRUE(c.range.begin() == c.range.end());
        EXPECT_FALSE(c.range.at(0));
    }
    const tarn_ci::FunctionRange noFunctions(nullptr, 3);
    EXPECT_TRUE(noFunctions.empty());
    EXPECT_FALSE(noFunctions.at(0));
    // A function whose words are null has no arguments, whatever its count.
    const tarn_ci::Function countOnly = tarn_ci::FunctionRange(funcs, 1)[0];
    EXPECT_EQ(countOnly.argCount(), 2u);
    EXPECT_TRUE(countOnly.args().empty());
    const tarn_ci::Function none;
    EXPECT_EQ(none.name(), nullptr);
    EXPECT_TRUE(none.args().empty());

    const std::vector<uint8_t> emptyVector;
    const struct {
        const char *name;
        tarn_ci::ByteView view;
        const uint8_t *data;
    } byteCases[] = {
        {"default", tarn_ci::ByteView(), nullptr},
        {"null data, size 5", tarn_ci::ByteView(static_cast<const uint8_t *>(nullptr), 5), nullptr},
        {"data, size 0", tarn_ci::ByteView(&byte, 0), &byte},
        {"empty vector", tarn_ci::ByteView(emptyVector), nullptr},
    };
    for (const auto &c : byteCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.view.size(), 0u);
        EXPECT_TRUE(c.view.empty());
        EXPECT_EQ(c.view.data(), c.data);
        EXPECT_EQ(c.view.begin(), c.view.end());
        EXPECT_FALSE(c.view.at(0));
        EXPECT_TRUE(c.view.subview(0).empty());
        EXPECT_EQ(c.view, tarn_ci::ByteView());
    }

    // Compile outputs: none, one without functions, one with a stamp.
    int tag = 0;
    CiCompileOut bare{&tag, nullptr};
    const tarn_ci::CompileOutView empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_EQ(empty.userData(), nullptr);
    EXPECT_TRUE(empty.functions().empty());
    const tarn_ci::CompileOutView noFuncs(&bare);
    EXPECT_TRUE(noFuncs);
    EXPECT_EQ(noFuncs.userData(), &tag);
    EXPECT_TRUE(noFuncs.functions().empty());

    // A list made with n entries holds n null entries, none included.
    for (const uint32_t n : {0u, 1u, 3u}) {
        SCOPED_TRACE(n);
        const tarn_ci::CompileOutList made = tarn_ci::CompileOutList::create(n);
        ASSERT_TRUE(made);
        EXPECT_EQ(made.size(), n);
        EXPECT_EQ(made.empty(), n == 0);
        EXPECT_EQ(std::count_if(made.begin(), made.end(),
                                [](const tarn_ci::CompileOutView &entry) { return !entry; }),
                  n);
    }

    // Empty owners answer as the C queries do for a null record, and make
    // nothing.
    const tarn_ci::LinkOut kernel;
    EXPECT_TRUE(kernel.functions().empty());
    EXPECT_TRUE(kernel.code().empty());
    EXPECT_EQ(kernel.compileOuts(), nullptr);
    EXPECT_TRUE(kernel.serialize().empty());
    EXPECT_FALSE(kernel.loadElf());
    EXPECT_EQ(kernel.liveElfHandles(), 0u);
    const tarn_ci::CompileOutList list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.begin() == list.end());
    EXPECT_FALSE(list.at(0));
    EXPECT_TRUE(list.serialize().empty());
    EXPECT_TRUE(tarn_ci::serialize(static_cast<const CiCompileOutList *>(nullptr)).empty());
    tarn_ci::WriteStream writer;
    EXPECT_EQ(writer.write(list.get()), 0u);
    EXPECT_FALSE(writer.flush());
    tarn_ci::ReadStream reader;
    EXPECT_FALSE(reader.read());
}

// Release functions that count the blocks they get.
struct Counted {
    int calls = 0;
    std::vector<void *> blocks;
};
Counted countedA;
Counted countedB;
void *allocPlain(size_t size) {
    return std::malloc(size);
}
template <Counted *counted> void countingFree(void *block) {
    ++counted->calls;
    counted->blocks.push_back(block);
    std::free(block);
}
constexpr tarn_ci::FreeFn freeA = countingFree<&countedA>;
constexpr tarn_ci::FreeFn freeB = countingFree<&countedB>;

// The moved-from owners are what this test reads.
// NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
TEST(CxxLayerRules, OwnersWithDifferentReleaseFunctionsMoveOverEachOther) {
    countedA = Counted();
    countedB = Counted();
    void *blockA = std::malloc(4);
    void *blockB = std::malloc(4);
    {
        tarn_ci::AllocatedBytes a(blockA, 4, freeA);
        tarn_ci::AllocatedBytes b(blockB, 4, freeB);
        a = std::move(b); // a's own block goes back through a's function
        EXPECT_EQ(countedA.blocks, std::vector<void *>{blockA});
        EXPECT_EQ(countedB.calls, 0);
        EXPECT_EQ(a.freeFunction(), freeB);
        EXPECT_FALSE(b);
    }
    EXPECT_EQ(countedA.calls, 1);
    EXPECT_EQ(countedB.blocks, std::vector<void *>{blockB});

    // With an owner that has no release function, either way round.
    countedA = Counted();
    void *blockC = std::malloc(4);
    {
        tarn_ci::AllocatedBytes none;
        tarn_ci::AllocatedBytes c(blockC, 4, freeA);
        none = std::move(c);
        EXPECT_EQ(countedA.calls, 0);
        c = tarn_ci::AllocatedBytes(); // empty over empty: nothing to release
        EXPECT_EQ(none.freeFunction(), freeA);
        none = tarn_ci::AllocatedBytes(); // its block goes; nothing is called after
        EXPECT_EQ(countedA.blocks, std::vector<void *>{blockC});
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(countedA.calls, 1);
    // Adopting no block adopts no size and releases nothing.
    {
        const tarn_ci::AllocatedBytes nothing(nullptr, 9, freeA);
        EXPECT_EQ(nothing.size(), 0u);
    }
    EXPECT_EQ(countedA.calls, 1);

    // Write streams take their pair with them: the flush of the stream that
    // moved is released by its own function.
    const Bytes binary = road();
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    countedA = Counted();
    countedB = Counted();
    {
        tarn_ci::WriteStream a = tarn_ci::WriteStream::create(allocPlain, freeA);
        tarn_ci::WriteStream b = tarn_ci::WriteStream::create(allocPlain, freeB);
        tarn_ci::WriteStream plain = tarn_ci::WriteStream::create();
        ASSERT_NE(a.write(kernel.compileOuts()), 0u);
        a = std::move(b);
        ASSERT_NE(a.write(kernel.compileOuts()), 0u);
        const tarn_ci::AllocatedBytes fromB = a.flush();
        EXPECT_EQ(fromB.freeFunction(), freeB);
        plain = std::move(a);
        const tarn_ci::AllocatedBytes again = plain.flush();
        EXPECT_EQ(again.freeFunction(), freeB);
    }
    // Each keeping write's copy of the entries went back through its own
    // stream's function too: one for a, one for b, and b's two flushes.
    EXPECT_EQ(countedA.calls, 1);
    EXPECT_EQ(countedB.calls, 3);
}
// NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)

// A list of hand-made compile outputs over one function: each entry a tag
// index (its userData), -1 for userData null, or a null entry.
constexpr int kNullEntry = -2;
constexpr int kNullUserData = -1;

class HandMadeList {
public:
    explicit HandMadeList(const std::vector<int> &pattern) : pattern_(pattern) {
        funcs_.count = 1;
        funcs_.items = &func_;
        func_ = CiFuncOut{2, words_};
        outs_.resize(pattern.size());
        items_.resize(pattern.size());
        for (size_t i = 0; i < pattern.size(); ++i) {
            outs_[i].funcs = &funcs_;
            items_[i] = pattern[i] == kNullEntry ? nullptr : &outs_[i];
        }
        list_.count = static_cast<uint32_t>(items_.size());
        list_.items = items_.data();
        setUserData();
    }
    // Each compile output's userData as the pattern gives it.
    void setUserData() {
        for (size_t i = 0; i < pattern_.size(); ++i) {
            outs_[i].userData = pattern_[i] >= 0 ? &tags_[pattern_[i]] : nullptr;
        }
    }
    CiCompileOutList *get() { return &list_; }
    std::vector<void *> userData() const {
        std::vector<void *> values;
        for (const CiCompileOut *out : items_) {
            values.push_back(out != nullptr ? out->userData : &tags_[0] + 100);
        }
        return values;
    }

private:
    std::vector<int> pattern_;
    mutable int tags_[3] = {};
    uint64_t words_[2] = {CI_TY_POINTER, CI_TY_INT32};
    CiFuncOut func_{};
    CiFuncOutList funcs_{};
    std::vector<CiCompileOut> outs_;
    std::vector<CiCompileOut *> items_;
    CiCompileOutList list_{};
};

// The list's bytes as the C interface writes them, stamping `stamp`.
std::vector<uint8_t> cSerialize(CiCompileOutList *list, void *stamp) {
    std::vector<uint8_t> bytes;
    CiReadWriteStream *stream = ciCreateWriteStream(nullptr);
    if (ciSerializeCompileOutList(stream, stamp, list) != 0) {
        uint32_t size = 0;
        void *block = ciFlushWriteStream(stream, &size);
        bytes.assign(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + size);
        std::free(block);
    }
    ciFreeReadWriteStream(stream);
    return bytes;
}

// A caller's allocation function whose blocks end where an inaccessible
// page begins, and its match: a write past the size asked for stops the
// test. Blocks of up to a page.
std::vector<std::unique_ptr<AgainstGuardPage<uint8_t>>> guardedBlocks;
void *guardedAlloc(size_t size) {
    if (size > static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        return nullptr;
    }
    guardedBlocks.push_back(std::make_unique<AgainstGuardPage<uint8_t>>(size));
    return guardedBlocks.back()->data();
}
void guardedFree(void *block) {
    guardedBlocks.erase(std::find_if(guardedBlocks.begin(), guardedBlocks.end(),
                                     [&](const auto &b) { return b->data() == block; }));
}

TEST(CxxLayerRules, TheKeepingWriteKeepsEveryPatternOfUserData) {
    const std::vector<int> patterns[] = {
        {0, 0, 0},
        {0, 1, 2},
        {0, 0, 1},
        {0, 1, 1},
        {0, 1, 0},
        {1, 0, 0},
        {0, kNullEntry, 0},
        {0, kNullEntry, 1},
        {kNullEntry, 0, 1},
        {kNullEntry, 0, 0},
        {0, 1, kNullEntry},
        {kNullUserData, 0, 0},
        {0, 0, kNullUserData},
        {0, kNullUserData, 0},
        {kNullUserData, kNullUserData, 0},
        {kNullEntry, kNullEntry},
        {0, 1, 1, 0},
        {0},
    };
    for (const std::vector<int> &pattern : patterns) {
        SCOPED_TRACE(::testing::PrintToString(pattern));
        HandMadeList fresh(pattern);
        const std::vector<void *> before = fresh.userData();
        // The C bytes (userData is not part of them), then the pattern again.
        const std::vector<uint8_t> expected = cSerialize(fresh.get(), nullptr);
        ASSERT_FALSE(expected.empty());
        fresh.setUserData();
        const CiCompileOutList *constList = fresh.get();
        EXPECT_TRUE(
            ci_test::sameButEntryAddresses(tarn_ci::serialize(constList), expected, constList));
        EXPECT_EQ(fresh.userData(), before);
        tarn_ci::WriteStream stream = tarn_ci::WriteStream::create();
        EXPECT_EQ(stream.write(constList), expected.size());
        EXPECT_EQ(fresh.userData(), before);
        const tarn_ci::AllocatedBytes block = tarn_ci::serializeWith(constList, nullptr, nullptr);
        ASSERT_TRUE(block);
        EXPECT_TRUE(ci_test::sameButEntryAddresses(
            std::vector<uint8_t>(block.data(), block.data() + block.size()), expected, constList));
        EXPECT_EQ(fresh.userData(), before);
        // The copy of the entries stays inside the block it asks for.
        const tarn_ci::AllocatedBytes guarded =
            tarn_ci::serializeWith(constList, guardedAlloc, guardedFree);
        ASSERT_TRUE(guarded);
        EXPECT_TRUE(ci_test::sameButEntryAddresses(
            std::vector<uint8_t>(guarded.data(), guarded.data() + guarded.size()), expected,
            constList));
        EXPECT_EQ(fresh.userData(), before);

        // The stamp reaches every compile output, null entries aside.
        int stamp = 0;
        EXPECT_EQ(tarn_ci::serialize(fresh.get(), &stamp), expected);
        const std::vector<void *> after = fresh.userData();
        for (size_t i = 0; i < pattern.size(); ++i) {
            EXPECT_EQ(after[i], pattern[i] == kNullEntry ? before[i] : &stamp) << i;
        }
    }
}

// A list record with no array of entries, or none to write: the keeping
// write answers as the C write does for the same record, bytes or failure.
TEST(CxxLayerRules, TheKeepingWriteFailsWhereTheCWriteFails) {
    CiCompileOut *nulls[2] = {nullptr, nullptr};
    const struct {
        const char *name;
        CiCompileOutList list;
    } cases[] = {
        {"no entries, no array", {0, nullptr}},
        {"no entries, an array", {0, nulls}},
        {"two entries, no array", {2, nullptr}},
        {"two null entries", {2, nulls}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CiCompileOutList list = c.list;
        const std::vector<uint8_t> expected = cSerialize(&list, nullptr);
        const CiCompileOutList *constList = &list;
        EXPECT_TRUE(
            ci_test::sameButEntryAddresses(tarn_ci::serialize(constList), expected, constList));
        tarn_ci::WriteStream stream = tarn_ci::WriteStream::create();
        EXPECT_EQ(stream.write(constList), expected.size());
        const tarn_ci::AllocatedBytes flushed = stream.flush();
        EXPECT_EQ(static_cast<bool>(flushed), !expected.empty());
        EXPECT_EQ(tarn_ci::serializeWith(constList, nullptr, nullptr).size(), expected.size());
    }
}

TEST(CxxLayerRules, ConstOwnersSerializeAndLeaveTheirRecords) {
    const Bytes binary = road();
    tarn_ci::LinkOut mutableKernel = tarn_ci::createKernel(binary);
    ASSERT_TRUE(mutableKernel);
    // The record's bytes carry its userData: stamp it, then take the C bytes.
    int tag = 0;
    ASSERT_FALSE(tarn_ci::serialize(mutableKernel.compileOuts(), &tag).empty());
    const std::vector<uint8_t> expected = cSerialize(mutableKernel.compileOuts(), &tag);
    ASSERT_FALSE(expected.empty());

    const tarn_ci::LinkOut &kernel = mutableKernel;
    EXPECT_TRUE(ci_test::sameButEntryAddresses(kernel.serialize(), expected, kernel.compileOuts()));
    EXPECT_EQ(kernel.compileOut().userData(), &tag);

    // A list read back holds records of its own, so its bytes carry its own
    // addresses.
    tarn_ci::CompileOutList readBack = tarn_ci::readCompileOutList(expected, &tag);
    ASSERT_TRUE(readBack);
    const std::vector<uint8_t> own = cSerialize(readBack.get(), &tag);
    ASSERT_FALSE(own.empty());
    const tarn_ci::CompileOutList &list = readBack;
    EXPECT_TRUE(ci_test::sameButEntryAddresses(list.serialize(), own, list.get()));
    EXPECT_EQ(list[0].userData(), &tag);
}

TEST(CxxLayerRules, ProbesReadAsOptionals) {
    const Bytes binary = road();
    const Bytes garbage = {0x7f, 'E', 'L', 'F', 0, 0, 0, 0};
    const uint8_t small[16] = {};
    const struct {
        const char *name;
        tarn_ci::ByteView bytes;
        bool loads;
    } cases[] = {
        {"kernel", tarn_ci::ByteView(binary), true},
        {"garbage", tarn_ci::ByteView(garbage), false},
        {"empty", tarn_ci::ByteView(), false},
        {"too long for 32 bits", tarn_ci::ByteView(small, (uint64_t{1} << 32) + sizeof small),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t word = tarn_ci::exeInfoOrAllOnes(c.bytes);
        EXPECT_EQ(word != ~uint64_t{0}, c.loads);
        const tarn_ci::Maybe<uint64_t> info = tarn_ci::exeInfo(c.bytes);
        EXPECT_EQ(info.has_value(), c.loads);
        EXPECT_EQ(static_cast<bool>(info), c.loads);
        EXPECT_EQ(info.value_or(42), c.loads ? word : 42);
        EXPECT_EQ(info == word, c.loads);
        // The failure carries no flag: the all-ones word would say "every bit"
        // (read here only where the layer is plain: the checked one stops).
        if (c.loads || !TARN_CI_HPP_CHECKED) {
            EXPECT_EQ(*info, c.loads ? word : 0);
            EXPECT_EQ(info.value(), *info);
        }
        if (const auto checked = tarn_ci::exeInfo(c.bytes)) {
            EXPECT_TRUE(c.loads);
            EXPECT_EQ(*checked, word);
        }

        const int version = tarn_ci::binaryVersionOrZero(c.bytes);
        const tarn_ci::Maybe<int> probed = tarn_ci::binaryVersion(c.bytes);
        EXPECT_EQ(probed.has_value(), c.loads);
        EXPECT_EQ(probed.value_or(-1), c.loads ? version : -1);
        EXPECT_EQ(probed == version, c.loads);
    }
}

// The largest view the probes and a read stream take is 2^32 - 1 bytes,
// the C size's bound: a kernel at the start of a mapping that long (its
// pages past the kernel never touched) is read, not refused.
TEST(CxxLayerRules, TheLargest32BitSizeIsTaken) {
    const Bytes binary = road();
    const size_t length = UINT32_MAX;
    void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        GTEST_SKIP() << "no address space for a mapping of 4 GiB";
    }
    std::memcpy(mapping, binary.data(), binary.size());
    const tarn_ci::ByteView largest(static_cast<const uint8_t *>(mapping), length);
    const tarn_ci::ByteView kernel(binary);
    EXPECT_TRUE(tarn_ci::exeInfo(largest));
    EXPECT_EQ(tarn_ci::exeInfo(largest), tarn_ci::exeInfo(kernel));
    EXPECT_EQ(tarn_ci::exeInfoOrAllOnes(largest), tarn_ci::exeInfoOrAllOnes(kernel));
    EXPECT_TRUE(tarn_ci::binaryVersion(largest));
    EXPECT_EQ(tarn_ci::binaryVersion(largest), tarn_ci::binaryVersion(kernel));
    EXPECT_TRUE(tarn_ci::ReadStream::create(largest));
    munmap(mapping, length);
}

// One byte more and more than 32 bits of size: what the C functions would
// read of a size cut to its low 32 bits is a good kernel or list here, so
// only a view refused whole gives the failure answers.
TEST(CxxLayerRules, AViewOf4GiBOrMoreIsRefusedNotCut) {
    const Bytes binary = road();
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    const std::vector<uint8_t> list = kernel.serialize();
    ASSERT_FALSE(list.empty());
    const size_t length = (size_t{1} << 32) + binary.size();
    void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        GTEST_SKIP() << "no address space for a mapping above 4 GiB";
    }
    auto *bytes = static_cast<uint8_t *>(mapping);
    const tarn_ci::ByteView huge(bytes, length);
    // The view itself keeps its whole size.
    EXPECT_EQ(huge.size(), length);
    EXPECT_EQ(huge.subview(size_t{1} << 32).size(), binary.size());
#if __cplusplus >= 202002L
    const std::span<const std::byte> span = huge;
    EXPECT_EQ(span.size(), length);
#endif
    std::memcpy(bytes, binary.data(), binary.size());
    EXPECT_FALSE(tarn_ci::exeInfo(huge));
    EXPECT_EQ(tarn_ci::exeInfoOrAllOnes(huge), ~uint64_t{0});
    EXPECT_FALSE(tarn_ci::binaryVersion(huge));
    EXPECT_EQ(tarn_ci::binaryVersionOrZero(huge), 0);
    std::memcpy(bytes, list.data(), list.size());
    EXPECT_FALSE(tarn_ci::ReadStream::create(huge));
    EXPECT_FALSE(tarn_ci::readCompileOutList(huge));
    munmap(mapping, length);
}

TEST(CxxLayerRules, BitsAreNamedFromTheHeadersTable) {
    const struct {
        uint64_t word;
        const char *argument;
        const char *flags;
    } cases[] = {
        {0, "0x0", "0x0"},
        {0x421, "0x421 CI_TY_UNSIGNED|CI_TY_INT32|CI_TY_POINTER",
         "0x421 CI_EXFB_G|CI_EXFB_HAS_HSE_WAKE|0x400"},
        {0x2, "0x2 0x2", "0x2 CI_EXFB_HAS_ASYNC_COPY"},
        {0x6, "0x6 CI_TY_BIT_2|0x2", "0x6 CI_EXFB_HAS_ASYNC_COPY|CI_EXFB_HAS_EDMA"},
        {0x8000000000ULL | 0x800, "0x8000000800 CI_TY_BY_VALUE|CI_TY_UNKNOWN",
         "0x8000000800 0x8000000800"},
        {0x410000000000ULL, "0x410000000000 CI_TY_H32|CI_TY_J64", "0x410000000000 0x410000000000"},
        {0x8000000000000080ULL, "0x8000000000000080 CI_TY_FLOAT|0x8000000000000000",
         "0x8000000000000080 CI_EXFB_USE_OSG_BUFFER|CI_EXFB_UNKNOWN_INFO"},
        {~uint64_t{0},
         "0xffffffffffffffff CI_TY_UNSIGNED|CI_TY_BIT_2|CI_TY_INT8|CI_TY_INT16|CI_TY_INT32|"
         "CI_TY_INT64|CI_TY_FLOAT|CI_TY_BIT_8|CI_TY_POINTER|CI_TY_BY_VALUE|CI_TY_BIT_15|"
         "CI_TY_BIT_16|CI_TY_BIT_17|CI_TY_BIT_18|CI_TY_BIT_22|CI_TY_BIT_23|CI_TY_BIT_24|"
         "CI_TY_BIT_25|CI_TY_BIT_26|CI_TY_UNKNOWN|CI_TY_H32|CI_TY_J64|0xffffbe7ff8387202",
         "0xffffffffffffffff CI_EXFB_G|CI_EXFB_HAS_ASYNC_COPY|CI_EXFB_HAS_EDMA|"
         "CI_EXFB_HAS_HSE_SET_WAIT|CI_EXFB_HAS_HSE_WAIT|CI_EXFB_HAS_HSE_WAKE|CI_EXFB_TARN25|"
         "CI_EXFB_USE_OSG_BUFFER|CI_EXFB_UNKNOWN_INFO|0x7fffffffffffff00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(tarn_ci::to_string(tarn_ci::Argument(c.word)), c.argument);
        EXPECT_EQ(tarn_ci::to_string(tarn_ci::ExeInfoFlags(c.word)), c.flags);
        std::ostringstream out;
        out << tarn_ci::Argument(c.word) << ';' << tarn_ci::ExeInfoFlags(c.word);
        EXPECT_EQ(out.str(), std::string(c.argument) + ";" + c.flags);
    }
    EXPECT_EQ(tarn_ci::bitNames(0, tarn_ci::typeWordBitNames), "0");

    // printExeInfo prints what the C function prints for the whole word.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        ::testing::internal::CaptureStdout();
        _ciPrintExeInfo(c.word);
        std::fflush(stdout);
        const std::string expected = ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        tarn_ci::printExeInfo(c.word);
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
    }

    // The library prints the flag bits under the same names.
    for (const tarn_ci::BitName &bit : tarn_ci::exeInfoBitNames) {
        if (bit.mask == CI_EXFB_UNKNOWN_INFO) {
            continue; // printed as a value, not by name
        }
        SCOPED_TRACE(bit.name);
        ::testing::internal::CaptureStdout();
        _ciPrintExeInfo(bit.mask);
        std::fflush(stdout);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(std::string("[C+I] Found ") + bit.name + "\n"), std::string::npos)
            << printed;
    }
}

TEST(CxxLayerRules, ArgumentsCompareByTheirWords) {
    // Both operators, on words that differ in the lowest, a middle and the
    // highest bit.
    const struct {
        uint64_t a, b;
        bool equal;
    } pairs[] = {
        {0x421, 0x421, true},
        {0x421, 0x420, false},
        {0x421, 0x421 | (uint64_t{1} << 40), false},
        {0x421, 0x421 | (uint64_t{1} << 63), false},
        {0, 0, true},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.b);
        EXPECT_EQ(tarn_ci::Argument(p.a) == tarn_ci::Argument(p.b), p.equal);
        EXPECT_EQ(tarn_ci::Argument(p.a) != tarn_ci::Argument(p.b), !p.equal);
        EXPECT_EQ(tarn_ci::ExeInfoFlags(p.a) == tarn_ci::ExeInfoFlags(p.b), p.equal);
        EXPECT_EQ(tarn_ci::ExeInfoFlags(p.a) != tarn_ci::ExeInfoFlags(p.b), !p.equal);
    }
    EXPECT_TRUE(tarn_ci::ExeInfoFlags(6).has(CI_EXFB_HAS_EDMA));
    EXPECT_FALSE(tarn_ci::ExeInfoFlags(6).has(CI_EXFB_HAS_EDMA | CI_EXFB_G));

    // A kernel's arguments and those read back from its bytes are equal.
    const Bytes binary = road();
    const tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    const tarn_ci::CompileOutList copy = tarn_ci::readCompileOutList(kernel.serialize());
    ASSERT_TRUE(copy);
    const tarn_ci::ArgumentRange mine = kernel.functions()[0].args();
    const tarn_ci::ArgumentRange theirs = copy[0].functions()[0].args();
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end()));
}

} // namespace
