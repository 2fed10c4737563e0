// The C++ layer's owners, views and results at run time: views and
// iterators keep reading the record after its owner moved, every owner
// survives a move onto itself, a read stream keeps its count across moves,
// flushed blocks go back through the free function that matches their
// allocation, serialization stamps userData only when asked, and (under
// C++20) the ranges work with std::ranges and std::views. Built with and without NDEBUG; under ASan
// a read of a released record or a block released twice stops the test.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "entry_addresses.h"
#include "fixtures/elf_builder.h"
#include "tarn_ci_compiler.hpp"

#if __cplusplus >= 202002L
// clang 14 cannot instantiate the standard library's views (of any range);
// the range concepts and algorithms it handles.
#if defined(__clang__) && __clang_major__ < 15
#define CI_STD_VIEWS 0
#else
#define CI_STD_VIEWS 1
#endif
#include <algorithm>
#include <iterator>
#include <ranges>
#include <span>
#endif

namespace {

using ci_test::Bytes;

Bytes road() {
    return ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
}

std::vector<uint64_t> wordsOf(tarn_ci::FunctionRange functions) {
    std::vector<uint64_t> words;
    for (const tarn_ci::Function f : functions) {
        for (const tarn_ci::Argument a : f.args()) {
            words.push_back(a.type());
        }
    }
    return words;
}

// The moved-from owners are what these tests read.
// NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
TEST(CxxLayerValues, ViewsAndIteratorsOutliveTheirOwnersMove) {
    const Bytes binary = road();
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    ASSERT_TRUE(kernel);
    const std::vector<uint64_t> words = wordsOf(kernel.functions());
    ASSERT_FALSE(words.empty());
    const Bytes code(kernel.code().begin(), kernel.code().end());

    const tarn_ci::ByteView codeView = kernel.code();
    const tarn_ci::FunctionRange functions = kernel.functions();
    const tarn_ci::ArgumentRange args = functions[0].args();
    const tarn_ci::FunctionRange::iterator first = functions.begin();

    // Into a vector that grows, out through a function, and back.
    std::vector<tarn_ci::LinkOut> owners;
    owners.push_back(std::move(kernel));
    for (int i = 0; i < 16; ++i) {
        owners.push_back(tarn_ci::LinkOut());
    }
    auto passOn = [](tarn_ci::LinkOut owner) { return owner; };
    tarn_ci::LinkOut back = passOn(std::move(owners.front()));
    owners.clear();

    EXPECT_FALSE(kernel);
    EXPECT_EQ(Bytes(codeView.begin(), codeView.end()), code);
    EXPECT_EQ(wordsOf(functions), words);
    EXPECT_EQ(args.size(), words.size());
    EXPECT_EQ(first->argCount(), words.size());
    EXPECT_EQ(back.code().data(), codeView.data());

    // A list's iterators read its record too.
    tarn_ci::CompileOutList list =
        tarn_ci::readCompileOutList(tarn_ci::serialize(back.compileOuts()));
    ASSERT_EQ(list.size(), 1u);
    const tarn_ci::CompileOutList::iterator entry = list.begin();
    const tarn_ci::CompileOutList::iterator end = list.end();
    tarn_ci::CompileOutList moved = std::move(list);
    EXPECT_EQ(end - entry, 1);
    EXPECT_EQ(wordsOf(entry->functions()), words);
    EXPECT_FALSE(list);
    EXPECT_EQ(moved[0].get(), (*entry).get());
}

// Each owner, moved onto itself, still holds what it held, and it is
// released once (ASan reports a second release or a leak).
template <class Owner, class Make> void expectSelfMoveKeeps(Make make) {
    Owner owner = make();
    ASSERT_TRUE(owner);
    Owner &self = owner;
    owner = std::move(self);
    EXPECT_TRUE(owner);
}

TEST(CxxLayerValues, EveryOwnerSurvivesASelfMove) {
    const Bytes binary = road();
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    ASSERT_TRUE(kernel);
    const std::vector<uint8_t> bytes = tarn_ci::serialize(kernel.compileOuts());
    expectSelfMoveKeeps<tarn_ci::LinkOut>([&] { return tarn_ci::createKernel(binary); });
    expectSelfMoveKeeps<tarn_ci::CompileOutList>([] { return tarn_ci::CompileOutList::create(2); });
    expectSelfMoveKeeps<tarn_ci::WriteStream>([] { return tarn_ci::WriteStream::create(); });
    expectSelfMoveKeeps<tarn_ci::ReadStream>([&] { return tarn_ci::ReadStream::create(bytes); });
    expectSelfMoveKeeps<tarn_ci::AllocatedBytes>(
        [&] { return tarn_ci::serializeWith(kernel.compileOuts(), nullptr, nullptr); });
    // An ElfHandle needs the service: its self-move is in the handle tests.
}

// Each way an owner ends up empty (default-made, moved from by
// construction and by assignment, reset, given up with release()), and
// every accessor answering for it as for an empty owner. The streams have
// no release(): giveUp is null for them.
template <class Owner, class Make, class GiveUp, class ExpectEmpty>
void expectEmptyEveryWay(Make make, GiveUp giveUp, ExpectEmpty expectEmpty) {
    {
        SCOPED_TRACE("default");
        Owner owner;
        expectEmpty(owner);
    }
    {
        SCOPED_TRACE("moved from");
        Owner owner = make();
        ASSERT_TRUE(owner);
        const Owner to = std::move(owner);
        expectEmpty(owner);
    }
    {
        SCOPED_TRACE("moved from by assignment");
        Owner owner = make();
        Owner to = make();
        ASSERT_TRUE(owner);
        to = std::move(owner);
        expectEmpty(owner);
    }
    {
        SCOPED_TRACE("reset");
        Owner owner = make();
        ASSERT_TRUE(owner);
        owner.reset();
        expectEmpty(owner);
    }
    if constexpr (!std::is_same_v<GiveUp, std::nullptr_t>) {
        SCOPED_TRACE("released");
        Owner owner = make();
        ASSERT_TRUE(owner);
        giveUp(owner.release());
        expectEmpty(owner);
    }
}

TEST(CxxLayerValues, AnOwnerLeftEmptyAnswersAsEmptyEveryWay) {
    const Bytes binary = road();
    const std::vector<uint8_t> bytes = tarn_ci::createKernel(binary).serialize();
    ASSERT_FALSE(bytes.empty());
    expectEmptyEveryWay<tarn_ci::LinkOut>(
        [&] { return tarn_ci::createKernel(binary); }, [](CiLinkOut *raw) { ciFreeLinkOut(&raw); },
        [](tarn_ci::LinkOut &kernel) {
            EXPECT_FALSE(kernel);
            EXPECT_EQ(std::as_const(kernel).get(), nullptr);
            EXPECT_EQ(kernel.sizes().textSize, 0u);
            EXPECT_EQ(kernel.sizes().localSize, 0u);
            EXPECT_TRUE(kernel.code().empty());
            EXPECT_TRUE(kernel.constPool().empty());
            EXPECT_TRUE(kernel.localData().empty());
            EXPECT_EQ(kernel.elfSize(), 0u);
            EXPECT_FALSE(kernel.compileOut());
            EXPECT_TRUE(kernel.functions().empty());
            EXPECT_EQ(kernel.compileOuts().get(), nullptr);
            EXPECT_EQ(std::as_const(kernel).compileOuts().get(), nullptr);
            EXPECT_TRUE(kernel.serialize().empty());
            EXPECT_FALSE(kernel.loadElf());
            EXPECT_EQ(kernel.liveElfHandles(), 0u);
        });
    expectEmptyEveryWay<tarn_ci::CompileOutList>(
        [&] { return tarn_ci::readCompileOutList(bytes); },
        [](CiCompileOutList *raw) { ciFreeCompileOutList(&raw); },
        [](tarn_ci::CompileOutList &list) {
            EXPECT_FALSE(list);
            EXPECT_EQ(std::as_const(list).get(), nullptr);
            EXPECT_EQ(list.size(), 0u);
            EXPECT_TRUE(list.empty());
            EXPECT_TRUE(list.begin() == list.end());
            EXPECT_FALSE(list.at(0));
            EXPECT_FALSE(list[0]);
            EXPECT_EQ(list.view().get(), nullptr);
            EXPECT_TRUE(list.serialize().empty());
        });
    expectEmptyEveryWay<tarn_ci::ReadStream>(
        [&] {
            tarn_ci::ReadStream stream = tarn_ci::ReadStream::create(bytes);
            EXPECT_TRUE(stream.read()); // so that there is a count to lose
            return stream;
        },
        nullptr,
        [](tarn_ci::ReadStream &stream) {
            EXPECT_FALSE(stream);
            EXPECT_EQ(stream.get(), nullptr);
            EXPECT_EQ(stream.consumed(), 0u);
            EXPECT_FALSE(stream.read());
        });
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    expectEmptyEveryWay<tarn_ci::WriteStream>(
        [&] {
            tarn_ci::WriteStream stream = tarn_ci::WriteStream::create();
            EXPECT_NE(stream.write(kernel.compileOuts()), 0u);
            return stream;
        },
        nullptr,
        [&](tarn_ci::WriteStream &stream) {
            EXPECT_FALSE(stream);
            EXPECT_EQ(stream.get(), nullptr);
            EXPECT_EQ(stream.write(kernel.compileOuts()), 0u);
            EXPECT_EQ(stream.write(kernel.compileOuts(), nullptr), 0u);
            EXPECT_FALSE(stream.flush());
        });
    expectEmptyEveryWay<tarn_ci::AllocatedBytes>(
        [&] { return tarn_ci::serializeWith(kernel.compileOuts(), nullptr, nullptr); },
        [](void *raw) { std::free(raw); },
        [](tarn_ci::AllocatedBytes &block) {
            EXPECT_FALSE(block);
            EXPECT_EQ(block.size(), 0u);
            EXPECT_EQ(block.data(), nullptr);
            EXPECT_TRUE(block.view().empty());
        });
}

TEST(CxxLayerValues, AReadStreamKeepsItsCountAcrossMoves) {
    const Bytes binary = road();
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    const std::vector<uint8_t> one = tarn_ci::serialize(kernel.compileOuts());
    ASSERT_FALSE(one.empty());
    std::vector<uint8_t> three;
    for (int i = 0; i < 3; ++i) {
        three.insert(three.end(), one.begin(), one.end());
    }

    tarn_ci::ReadStream stream = tarn_ci::ReadStream::create(three);
    ASSERT_TRUE(stream.read());
    tarn_ci::ReadStream constructed = std::move(stream);
    EXPECT_EQ(constructed.consumed(), one.size());
    EXPECT_EQ(stream.consumed(), 0u);
    ASSERT_TRUE(constructed.read());
    tarn_ci::ReadStream assigned = tarn_ci::ReadStream::create(one);
    assigned = std::move(constructed);
    EXPECT_EQ(assigned.consumed(), 2 * one.size());
    EXPECT_EQ(constructed.consumed(), 0u);
    // The moved stream goes on where it was: one list left, then none.
    EXPECT_TRUE(assigned.read());
    EXPECT_FALSE(assigned.read());
    EXPECT_EQ(assigned.consumed(), three.size());
}
// NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)

// A pair of allocation and release functions that count, so that a block
// released by the wrong function shows.
int pairAllocs = 0;
int pairFrees = 0;
void *pairAlloc(size_t size) {
    ++pairAllocs;
    return std::malloc(size);
}
void pairFree(void *block) {
    ++pairFrees;
    std::free(block);
}

TEST(CxxLayerValues, FlushedBlocksGoBackThroughTheMatchingFree) {
    const Bytes binary = road();
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    const std::vector<uint8_t> expected = tarn_ci::serialize(kernel.compileOuts());
    pairAllocs = pairFrees = 0;
    {
        // The copy of the entries that the keeping form writes comes from
        // the pair too, and goes back before the flush.
        tarn_ci::AllocatedBytes block =
            tarn_ci::serializeWith(kernel.compileOuts(), pairAlloc, pairFree);
        ASSERT_TRUE(block);
        EXPECT_EQ(pairAllocs, 2);
        EXPECT_EQ(pairFrees, 1);
        EXPECT_EQ(block.freeFunction(), &pairFree);
        EXPECT_EQ(block.size(), expected.size());
        tarn_ci::AllocatedBytes moved = std::move(block);
        tarn_ci::AllocatedBytes other =
            tarn_ci::serializeWith(kernel.compileOuts(), pairAlloc, pairFree);
        pairFrees = 0;
        other = std::move(moved); // other's own block goes here
        EXPECT_EQ(pairFrees, 1);
        EXPECT_EQ(other.size(), expected.size());
    }
    EXPECT_EQ(pairFrees, 2);

    // Given up, the block is the caller's to release.
    tarn_ci::AllocatedBytes held =
        tarn_ci::serializeWith(kernel.compileOuts(), pairAlloc, pairFree);
    pairFrees = 0;
    void *raw = held.release();
    EXPECT_FALSE(held);
    held.reset();
    EXPECT_EQ(pairFrees, 0);
    pairFree(raw);

    // Half a pair makes no stream, so no block that nobody could release.
    pairAllocs = 0;
    EXPECT_FALSE(tarn_ci::WriteStream::create(pairAlloc, nullptr));
    EXPECT_FALSE(tarn_ci::WriteStream::create(nullptr, pairFree));
    EXPECT_FALSE(tarn_ci::serializeWith(kernel.compileOuts(), pairAlloc, nullptr));
    EXPECT_EQ(pairAllocs, 0);
    // The default pair is malloc and free.
    tarn_ci::AllocatedBytes plain = tarn_ci::serializeWith(kernel.compileOuts(), nullptr, nullptr);
    EXPECT_TRUE(plain);
    EXPECT_NE(plain.freeFunction(), nullptr);
}

// Sizes keep every byte: an adopted block's, and a flushed one's above
// 64 KiB (a list of many null entries).
TEST(CxxLayerValues, BlockSizesKeepTheirUpperBytes) {
    for (const uint32_t size : {1u, 0xffffu, 0x10000u, 0x1000001u, UINT32_MAX}) {
        SCOPED_TRACE(size);
        int block = 0;
        tarn_ci::AllocatedBytes adopted(&block, size, nullptr);
        EXPECT_EQ(adopted.size(), size);
        EXPECT_EQ(adopted.view().size(), size);
        EXPECT_EQ(adopted.release(), &block); // released by nobody: it is on the stack
    }

    constexpr uint32_t kEntries = 20000;
    tarn_ci::CompileOutList list = tarn_ci::CompileOutList::create(kEntries);
    ASSERT_TRUE(list);
    for (const bool keeping : {true, false}) {
        SCOPED_TRACE(keeping);
        tarn_ci::WriteStream stream = tarn_ci::WriteStream::create();
        const uint32_t written =
            keeping ? stream.write(static_cast<const CiCompileOutList *>(list.get()))
                    : stream.write(list.get(), nullptr);
        EXPECT_GT(written, 0x10000u);
        const tarn_ci::AllocatedBytes block = stream.flush();
        EXPECT_EQ(block.size(), written);
        EXPECT_EQ(block.view().size(), written);
        EXPECT_EQ(tarn_ci::readCompileOutList(block.view()).size(), kEntries);
        EXPECT_EQ(tarn_ci::serializeWith(list.get(), nullptr, nullptr).size(), written);
    }
}

TEST(CxxLayerValues, SerializationStampsUserDataOnlyWhenAsked) {
    const Bytes binary = road();
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    const std::vector<uint8_t> one = tarn_ci::serialize(kernel.compileOuts());
    ASSERT_FALSE(one.empty());

    // A list of three entries: two compile outputs with their own userData
    // and a null one, built from two reads.
    int tagA = 0, tagB = 0, stamp = 0;
    tarn_ci::CompileOutList list = tarn_ci::CompileOutList::create(3);
    for (uint32_t i = 0; i < 2; ++i) {
        tarn_ci::CompileOutList read = tarn_ci::readCompileOutList(one, i == 0 ? &tagA : &tagB);
        ASSERT_TRUE(read);
        CiCompileOut *out = read.get()->items[0];
        read.get()->items[0] = nullptr; // moved into the new list
        ciSetCompileOut(list.get(), i == 0 ? 0 : 2, out);
    }
    auto userData = [&] {
        return std::vector<void *>{list[0].userData(), list[1].userData(), list[2].userData()};
    };

    const std::vector<uint8_t> kept = tarn_ci::serialize(list.get());
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(userData(), (std::vector<void *>{&tagA, nullptr, &tagB}));
    tarn_ci::WriteStream stream = tarn_ci::WriteStream::create();
    EXPECT_EQ(stream.write(list.get()), kept.size());
    EXPECT_EQ(userData(), (std::vector<void *>{&tagA, nullptr, &tagB}));
    tarn_ci::AllocatedBytes block = tarn_ci::serializeWith(list.get(), nullptr, nullptr);
    EXPECT_EQ(block.size(), kept.size());
    EXPECT_EQ(userData(), (std::vector<void *>{&tagA, nullptr, &tagB}));

    // Asked for, the stamp goes into every compile output after the write:
    // the bytes carry the values from before it, as the keeping form's do.
    EXPECT_TRUE(
        ci_test::sameButEntryAddresses(kept, tarn_ci::serialize(list.get(), &stamp), list.get()));
    EXPECT_EQ(userData(), (std::vector<void *>{&stamp, nullptr, &stamp}));
    // All alike now: the form that keeps them keeps them.
    EXPECT_FALSE(tarn_ci::serialize(list.get()).empty());
    EXPECT_EQ(userData(), (std::vector<void *>{&stamp, nullptr, &stamp}));
    // The allocation-function form stamps as the vector form does.
    int other = 0;
    EXPECT_EQ(tarn_ci::serializeWith(list.get(), nullptr, nullptr, &other).size(), kept.size());
    EXPECT_EQ(userData(), (std::vector<void *>{&other, nullptr, &other}));
    EXPECT_EQ(stream.write(list.get(), nullptr), kept.size());
    EXPECT_EQ(userData(), (std::vector<void *>{nullptr, nullptr, nullptr}));
}

// The value types that compare equal hash as they compare: equal values
// alike, and the values of a small table apart.
TEST(CxxLayerValues, HashesAgreeWithEquality) {
    const std::vector<uint8_t> a = {1, 2, 3};
    const std::vector<uint8_t> sameAsA = {1, 2, 3};
    const std::vector<uint8_t> b = {1, 2, 4};
    const std::vector<uint8_t> c = {3, 2, 1};
    const std::hash<tarn_ci::ByteView> hashBytes;
    EXPECT_EQ(hashBytes(a), hashBytes(sameAsA));
    // Apart where the bytes, or only their order, differ.
    EXPECT_NE(hashBytes(a), hashBytes(b));
    EXPECT_NE(hashBytes(a), hashBytes(c));
    EXPECT_EQ(hashBytes(tarn_ci::ByteView()), hashBytes(tarn_ci::ByteView(nullptr, 0)));
    const std::unordered_set<tarn_ci::ByteView> views = {a, sameAsA, b, c, tarn_ci::ByteView()};
    EXPECT_EQ(views.size(), 4u);
    EXPECT_EQ(views.count(tarn_ci::ByteView(b)), 1u);

    const std::unordered_set<tarn_ci::Argument> arguments = {
        tarn_ci::Argument(0x421), tarn_ci::Argument(0x421), tarn_ci::Argument(0x421ULL << 32)};
    EXPECT_EQ(arguments.size(), 2u);
    const std::unordered_set<tarn_ci::ExeInfoFlags> flags = {
        tarn_ci::ExeInfoFlags(2), tarn_ci::ExeInfoFlags(2), tarn_ci::ExeInfoFlags(6)};
    EXPECT_EQ(flags.size(), 2u);
    // As std::optional: a value hashes as the value itself; none apart.
    const std::hash<tarn_ci::Maybe<int>> hashMaybe;
    EXPECT_EQ(hashMaybe(tarn_ci::Maybe<int>(7)), std::hash<int>()(7));
    const std::unordered_set<tarn_ci::Maybe<int>> maybes = {
        tarn_ci::Maybe<int>(), tarn_ci::Maybe<int>(0), tarn_ci::Maybe<int>(),
        tarn_ci::Maybe<int>(1)};
    EXPECT_EQ(maybes.size(), 3u);
}

TEST(CxxLayerValues, ByteViewsCutCompareAndConvert) {
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    const tarn_ci::ByteView whole = bytes; // a C array: all of it
    ASSERT_EQ(whole.size(), 6u);
    EXPECT_EQ(whole.data(), bytes);
    const struct {
        size_t offset, count;
        std::vector<uint8_t> expected;
    } cuts[] = {
        {0, tarn_ci::ByteView::npos, {1, 2, 3, 4, 5, 6}},
        {2, 3, {3, 4, 5}},
        {4, 10, {5, 6}},
        {5, 0, {}},
        {5, tarn_ci::ByteView::npos, {6}},
        {6, 1, {}},
        {7, 1, {}},
        {tarn_ci::ByteView::npos, tarn_ci::ByteView::npos, {}},
    };
    for (const auto &c : cuts) {
        SCOPED_TRACE(c.offset);
        const tarn_ci::ByteView cut = whole.subview(c.offset, c.count);
        EXPECT_EQ(std::vector<uint8_t>(cut.begin(), cut.end()), c.expected);
        EXPECT_EQ(cut, tarn_ci::ByteView(c.expected));
    }
    // Comparison is by contents, not by address: equal only when every
    // byte is, the first and the last included, and the lengths are.
    const struct {
        std::vector<uint8_t> a, b;
        bool equal;
    } pairs[] = {
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2, 3}, {1, 2, 4}, false},
        {{1, 2, 3}, {0, 2, 3}, false},
        {{1, 2, 3}, {1, 9, 3}, false},
        {{1, 2}, {1, 2, 3}, false},
        {{1, 2, 3}, {1, 2}, false},
        {{}, {1}, false},
        {{1}, {}, false},
        {{}, {}, true},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(::testing::PrintToString(p.a) + " " + ::testing::PrintToString(p.b));
        EXPECT_EQ(tarn_ci::ByteView(p.a) == tarn_ci::ByteView(p.b), p.equal);
        EXPECT_EQ(tarn_ci::ByteView(p.a) != tarn_ci::ByteView(p.b), !p.equal);
    }
    const std::vector<uint8_t> copy(bytes, bytes + 6);
    EXPECT_EQ(whole, tarn_ci::ByteView(copy));
    EXPECT_NE(whole, whole.subview(0, 5));
    EXPECT_NE(whole.subview(0, 3), whole.subview(3, 3));
    EXPECT_EQ(tarn_ci::ByteView(), whole.subview(6));
    // Strings convert when asked; a view of char reads the same bytes.
    const std::string text = "\x01\x02\x03";
    EXPECT_EQ(tarn_ci::ByteView(text), whole.subview(0, 3));
    EXPECT_EQ(tarn_ci::ByteView(text.data(), 2), whole.subview(0, 2));
    const std::array<std::byte, 2> two = {std::byte{5}, std::byte{6}};
    EXPECT_EQ(tarn_ci::ByteView(two), whole.subview(4));
#if __cplusplus >= 202002L
    const std::span<const std::byte> span = whole;
    EXPECT_EQ(static_cast<const void *>(span.data()), bytes);
    EXPECT_EQ(span.size(), 6u);
    // Named: the view is bound to the lifetime of the span it is made from.
    const std::span<const std::byte> middle = span.subspan(1, 2);
    const tarn_ci::ByteView back = middle;
    EXPECT_EQ(back, whole.subview(1, 2));
    EXPECT_EQ(back.data(), bytes + 1);
#endif
}

#if __cplusplus >= 202002L
TEST(CxxLayerValues, RangesWorkWithTheStandardAlgorithmsAndViews) {
    const Bytes binary = road();
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(binary);
    ASSERT_TRUE(kernel);
    const std::vector<uint64_t> words = wordsOf(kernel.functions());
    const tarn_ci::ArgumentRange args = kernel.functions()[0].args();

    // Argument words through views, and counted with an algorithm, as the
    // C queries give them.
#if CI_STD_VIEWS
    std::vector<uint64_t> viewed;
    for (uint64_t w : args | std::views::transform([](tarn_ci::Argument a) { return a.type(); })) {
        viewed.push_back(w);
    }
    EXPECT_EQ(viewed, words);
    auto reversed = args | std::views::reverse;
    EXPECT_EQ(reversed.begin()->type(), words.back());
    const auto names = kernel.functions() | std::views::transform(&tarn_ci::Function::name);
    EXPECT_STREQ(*names.begin(), "kernel_entry");
#endif
    const auto pointers = std::ranges::count_if(args, &tarn_ci::Argument::isPointer);
    EXPECT_EQ(pointers, std::count_if(words.begin(), words.end(), [](uint64_t w) {
                  return (w & CI_TY_POINTER) == CI_TY_POINTER;
              }));
    EXPECT_GT(pointers, 0);

    // Random access agrees with indexing, forwards and backwards.
    EXPECT_EQ(std::ranges::size(args), words.size());
    EXPECT_EQ(std::ranges::distance(args.begin(), args.end()),
              static_cast<std::ptrdiff_t>(words.size()));
    const auto it = args.begin();
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(it[static_cast<std::ptrdiff_t>(i)].type(), words[i]);
        EXPECT_EQ((args.end() - static_cast<std::ptrdiff_t>(words.size() - i))->type(), words[i]);
    }
    EXPECT_EQ(std::ranges::find_if(args, &tarn_ci::Argument::isPointer)->isPointer(), true);

    // A range of the record borrows: an iterator from a temporary range is
    // good as long as the record is held.
    const auto borrowed = std::ranges::begin(kernel.functions());
    EXPECT_EQ(borrowed->argCount(), words.size());

    // The list's entries, null ones included, through the same algorithms.
    tarn_ci::CompileOutList list = tarn_ci::CompileOutList::create(3);
    EXPECT_EQ(std::ranges::count_if(list, [](tarn_ci::CompileOutView v) { return !v; }), 3);
    EXPECT_EQ(std::ranges::size(list), 3u);
    const tarn_ci::CompileOutList read =
        tarn_ci::readCompileOutList(tarn_ci::serialize(kernel.compileOuts()));
    std::vector<uint32_t> functionCounts;
    std::ranges::transform(read, std::back_inserter(functionCounts),
                           [](tarn_ci::CompileOutView v) { return v.functions().size(); });
    EXPECT_EQ(functionCounts, std::vector<uint32_t>{1});
}
#endif

} // namespace
