// Creation and release of the output records, through the shared library.
// The injector logs every free and operator delete the release functions
// make, and the log is compared with the blocks the test built.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/elf_builder.h"
#include "records/record_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_compiler.h"

namespace {

using ci_test::AllocInjector;
using ci_test::AllocKind;
using ci_test::AllocPause;
using ci_test::RecordBuilder;
using ci_test::ReleasedBlock;

// What the release functions did while `op` ran on this thread.
struct Observed {
    long allocations;
    std::vector<ReleasedBlock> released;
};

// Runs op with the injector alive and gathers what it did. op is taken by value, so copying a
// std::function, which may allocate, is over before the injector exists. The count is read right
// after op, and the pause comes before sorted allocates its own vector. The log is copied into the
// result while the injector still lives.
template <class Op> Observed observe(Op op) {
    AllocInjector injector;
    op();
    long allocations = injector.count();
    AllocPause pause;
    size_t n = 0;
    const ci_test::ReleaseEvent *events = injector.releases(&n);
    return Observed{allocations, ci_test::sorted(events, n)};
}

RecordBuilder::LinkShape smallShape() {
    RecordBuilder::LinkShape shape{};
    shape.elf = {0x7f, 'E', 'L', 'F', 1, 1, 1, 0};
    shape.rodata = {1, 2, 3, 4};
    shape.local = {9, 9, 0, 0, 0, 0};
    shape.text = {0x13, 0, 0, 0};
    return shape;
}

// The caller's data behind userData: it must come out of every release as
// it went in.
struct UserData {
    unsigned char bytes[32];
    UserData() { std::memset(bytes, 0x6b, sizeof bytes); }
    bool intact() const {
        for (unsigned char b : bytes) {
            if (b != 0x6b) {
                return false;
            }
        }
        return true;
    }
};

// One record tree, the release call for it, and whether the caller's
// variable was cleared.
struct Built {
    std::function<void()> release;
    std::function<bool()> cleared;
};

struct ReleaseCase {
    const char *name;
    // Runs inside the test, not when the table is set up, so each tree is noted in that test's own
    // builder.
    std::function<Built(RecordBuilder &, UserData &)> build;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReleaseCase &c, std::ostream *os) {
    *os << c.name;
}

// The caller's variable lives in a shared_ptr held by both functions: it outlasts this call, and
// cleared looks at the very variable that release passed by address. Capturing the record pointer
// itself would give each its own copy.
template <class T> Built releaseOf(T *record, void (*fn)(T **)) {
    auto variable = std::make_shared<T *>(record);
    return Built{[variable, fn] { fn(variable.get()); },
                 [variable] { return *variable == nullptr; }};
}

const ReleaseCase kReleaseCases[] = {
    {"LinkOutWithEverything",
     [](RecordBuilder &b, UserData &user) {
         // Thirteen blocks: four for the functions (the one without arguments has no word array),
         // one compile output, two for the list, and six for the link output, its image and the
         // four copies.
         CiFuncOutList *funcs =
             b.funcs({{CI_TY_INT32, CI_TY_POINTER | CI_TY_FLOAT}, {}, {CI_TY_J64}});
         CiCompileOutList *list = b.list({b.compileOut(user.bytes, funcs)});
         return releaseOf(b.linkOut(smallShape(), list), ciFreeLinkOut);
     }},
    {"LinkOutWithoutImageOrCompileOuts",
     [](RecordBuilder &b, UserData &) {
         return releaseOf(b.linkOut(smallShape(), nullptr, false), ciFreeLinkOut);
     }},
    {"LinkOutWithEmptyBlocks",
     [](RecordBuilder &b, UserData &) {
         // One function without arguments, and four image copies that are empty but still one-byte
         // blocks to be freed.
         CiCompileOutList *list = b.list({b.compileOut(nullptr, b.funcs({{}}))});
         return releaseOf(b.linkOut(RecordBuilder::LinkShape{}, list), ciFreeLinkOut);
     }},
    {"CompileOutWithoutFuncs",
     [](RecordBuilder &b, UserData &user) {
         return releaseOf(b.compileOut(user.bytes, nullptr), ciFreeCompileOut);
     }},
    {"CompileOutWithEmptyFuncList",
     [](RecordBuilder &b, UserData &user) {
         return releaseOf(b.compileOut(user.bytes, b.funcs({})), ciFreeCompileOut);
     }},
    {"ListWithNullEntries",
     [](RecordBuilder &b, UserData &user) {
         // Null entries stand at the start, between and at the end: a walk that stopped at the
         // first null would leave both compile outputs behind.
         CiCompileOut *first = b.compileOut(user.bytes, b.funcs({{CI_TY_INT8}}));
         CiCompileOut *last = b.compileOut(nullptr, nullptr);
         return releaseOf(b.list({nullptr, first, nullptr, last, nullptr}), ciFreeCompileOutList);
     }},
    {"ListOfNoEntries",
     [](RecordBuilder &b, UserData &) { return releaseOf(b.list({}), ciFreeCompileOutList); }},
    // A count with no array behind it: nothing to walk.
    {"CompileOutWithFuncCountButNoItems",
     [](RecordBuilder &b, UserData &user) {
         // The count says 3 but items is null, so two frees are expected: the compile output and
         // the function list.
         return releaseOf(b.compileOut(user.bytes, b.funcsWithoutItems(3)), ciFreeCompileOut);
     }},
    {"ListWithCountButNoItems",
     [](RecordBuilder &b, UserData &) {
         return releaseOf(b.listWithoutItems(4), ciFreeCompileOutList);
     }},
    {"LinkOutWhoseListHasCountButNoItems",
     [](RecordBuilder &b, UserData &) {
         return releaseOf(b.linkOut(smallShape(), b.listWithoutItems(2)), ciFreeLinkOut);
     }},
};

class Release : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(Release, GivesBackEveryBlockOnceAndClearsTheVariable) {
    RecordBuilder builder;
    UserData user;
    Built built = GetParam().build(builder, user);
    const std::vector<ReleasedBlock> expected = ci_test::sorted(builder.made());

    Observed first = observe(built.release);
    EXPECT_EQ(first.allocations, 0);
    // Equal as multisets: each block once, with its own allocator's release
    // (the image by a sized delete of 56 bytes, the calloc'ed function list
    // by free), the shared code block once, userData's target never.
    EXPECT_EQ(first.released, expected);
    EXPECT_TRUE(built.cleared());
    EXPECT_TRUE(user.intact());

    // The variable is null now, so releasing it again must find nothing to free.
    Observed second = observe(built.release);
    EXPECT_TRUE(second.released.empty());
    EXPECT_TRUE(built.cleared());
}

INSTANTIATE_TEST_SUITE_P(Records, Release, ::testing::ValuesIn(kReleaseCases),
                         [](const ::testing::TestParamInfo<ReleaseCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // no duplicates, which binds the names in the table.
                             return std::string(info.param.name);
                         });

TEST(Release, NullVariableAddressOrNullRecordDoesNothing) {
    CiCompileOut *compileOut = nullptr;
    CiCompileOutList *list = nullptr;
    CiLinkOut *linkOut = nullptr;
    // The first three calls get no variable at all, the last three a variable that holds null.
    Observed seen = observe([&] {
        ciFreeCompileOut(nullptr);
        ciFreeCompileOutList(nullptr);
        ciFreeLinkOut(nullptr);
        ciFreeCompileOut(&compileOut);
        ciFreeCompileOutList(&list);
        ciFreeLinkOut(&linkOut);
    });
    EXPECT_EQ(seen.allocations, 0);
    EXPECT_TRUE(seen.released.empty());
}

TEST(Release, LinkOutReleasesTheCodeBlockThroughTheImageOnly) {
    RecordBuilder builder;
    CiLinkOut *linkOut = builder.linkOut(smallShape(), nullptr);
    // Kept apart, since linkOut is null after the release. The check below matters too: if the two
    // text fields did not share a block, a count of one would prove nothing about sharing.
    const void *code = linkOut->text;
    ASSERT_EQ(code, linkOut->image->text);
    Observed seen = observe([&] { ciFreeLinkOut(&linkOut); });
    size_t times = 0;
    for (const ReleasedBlock &r : seen.released) {
        times += r.block == code ? 1 : 0;
    }
    EXPECT_EQ(times, 1u);
}

// ------------------------------------------------------------ new lists
class NewList : public ::testing::TestWithParam<uint32_t> {};

TEST_P(NewList, MakesTheTwoPlatformBlocksWithNullEntries) {
    const uint32_t count = GetParam();
    CiCompileOutList *list;
    std::vector<ci_test::AllocEvent> events;
    const void *blocks[2];
    {
        AllocInjector injector;
        list = ciNewCompileOutList(count);
        blocks[0] = injector.block(0);
        blocks[1] = injector.block(1);
        // The pause and the copy come before the injector goes: assign allocates, and the events
        // are read through the injector's own pointer.
        AllocPause pause;
        size_t n = 0;
        const ci_test::AllocEvent *e = injector.events(&n);
        events.assign(e, e + n);
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, AllocKind::Malloc);
    EXPECT_EQ(events[0].size, sizeof(CiCompileOutList));
    EXPECT_EQ(events[1].kind, AllocKind::Calloc); // zero-filled: entries start null
    // A count of 7 gives 56 bytes and 4096 gives 32768. For a count of 0 the size is 0, yet items
    // must still be non-null below, though the C standard lets calloc return null for it.
    EXPECT_EQ(events[1].size, uint64_t{count} * 8);
    EXPECT_EQ(blocks[0], list);
    EXPECT_EQ(blocks[1], list->items);
    EXPECT_NE(list->items, nullptr);
    EXPECT_EQ(list->count, count);
    EXPECT_EQ(ciGetCompileOutCount(list), count);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(list->items[i], nullptr) << "entry " << i;
    }

    // Released before any entry was set: only its own two blocks go.
    CiCompileOutList *variable = list;
    Observed seen = observe([&] { ciFreeCompileOutList(&variable); });
    EXPECT_EQ(seen.released, ci_test::sorted({{blocks[0], ci_test::ReleaseKind::Free, 0},
                                              {blocks[1], ci_test::ReleaseKind::Free, 0}}));
    EXPECT_EQ(variable, nullptr);
}

TEST_P(NewList, EveryAllocationFailureGivesNullAndLeaksNothing) {
    const uint32_t count = GetParam();
    long failAt = 0;
    // failAt picks the allocation to fail, counted from 0. At 0 the list block fails; at 1 the
    // entry array fails, and the list block already made must be freed again; at 2 neither fails,
    // so the list is real, is released and the loop ends.
    for (;; ++failAt) {
        CiCompileOutList *list;
        bool failed;
        long unreleased;
        {
            AllocInjector injector(failAt);
            list = ciNewCompileOutList(count);
            failed = injector.failed();
            unreleased = injector.unreleased();
        }
        if (!failed) {
            ASSERT_NE(list, nullptr);
            ciFreeCompileOutList(&list);
            break;
        }
        SCOPED_TRACE(failAt);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(unreleased, 0);
    }
    // Two allocations, so the first run without a failure is the one with failAt 2. A further
    // allocation in ciNewCompileOutList would move this number.
    EXPECT_EQ(failAt, 2);
}

INSTANTIATE_TEST_SUITE_P(Records, NewList, ::testing::Values(0u, 1u, 7u, 4096u));

// Stored entries belong to the list: releasing it takes them with it.
TEST(NewList, ReleasesTheEntriesStoredInIt) {
    RecordBuilder builder;
    CiCompileOut *stored =
        builder.compileOut(nullptr, builder.funcs({{CI_TY_INT64}, {CI_TY_INT16}}));
    CiCompileOutList *list = ciNewCompileOutList(3);
    ASSERT_NE(list, nullptr);
    // The builder noted five blocks for the stored entry; the list's own two came from the
    // library, so they are added by hand. This has to precede the release, which clears list.
    std::vector<ci_test::MadeBlock> expected = builder.made();
    expected.push_back({list, ci_test::ReleaseKind::Free, 0});
    expected.push_back({list->items, ci_test::ReleaseKind::Free, 0});
    ciSetCompileOut(list, 1, stored);
    Observed seen = observe([&] { ciFreeCompileOutList(&list); });
    EXPECT_EQ(seen.released, ci_test::sorted(expected));
    EXPECT_EQ(list, nullptr);
}

// A tree from kernel creation goes back whole: everything creation made
// while armed is released by ciFreeLinkOut (or inside creation itself).
TEST(Release, KernelCreationTreeIsGivenBackWhole) {
    ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    ASSERT_FALSE(binary.empty());
    // Without this first round, what opening the service allocates and keeps could count as
    // unreleased at the end.
    CiLinkOut *warmUp = nullptr; // the service library opens on first use and stays
    ASSERT_EQ(_ciCreateKernelWithBinary(binary.data(), binary.size(), &warmUp), 1);
    ciFreeLinkOut(&warmUp);

    CiLinkOut *linkOut = nullptr;
    int created;
    long unreleasedAfterCreate, unreleasedAfterFree;
    std::vector<ReleasedBlock> released;
    const void *image = nullptr;
    {
        AllocInjector injector;
        created = _ciCreateKernelWithBinary(binary.data(), binary.size(), &linkOut);
        // Must be above zero, or the zero after the release would show nothing.
        unreleasedAfterCreate = injector.unreleased();
        // Creation may free blocks of its own, and an address can be used again, so its releases
        // are cut off. With 5 logged by creation and 12 in the end, the 7 from index 5 on belong
        // to ciFreeLinkOut.
        size_t before = 0;
        injector.releases(&before);
        // Read before the release clears linkOut; the null test is needed because created is not
        // checked until the injector is gone.
        image = linkOut != nullptr ? linkOut->image : nullptr;
        ciFreeLinkOut(&linkOut);
        unreleasedAfterFree = injector.unreleased();
        AllocPause pause;
        size_t n = 0;
        const ci_test::ReleaseEvent *events = injector.releases(&n);
        released = ci_test::sorted(events + before, n - before);
    }
    ASSERT_EQ(created, 1);
    EXPECT_GT(unreleasedAfterCreate, 0);
    EXPECT_EQ(unreleasedAfterFree, 0);
    EXPECT_EQ(linkOut, nullptr);
    size_t imageReleases = 0;
    for (const ReleasedBlock &r : released) {
        if (r.block == image) {
            ++imageReleases;
            EXPECT_EQ(r.kind, ci_test::ReleaseKind::Delete);
            EXPECT_EQ(r.size, sizeof(CiLinkImage));
        }
    }
    EXPECT_EQ(imageReleases, 1u);
}

} // namespace
