// The owners of the C++ layer: moves, early returns and failed reads give
// back every block they hold, and every allocation of a creation, a read or
// a write failed in turn gives an empty result with nothing left behind.
// Under ASan a block released twice stops the test; the injector counts
// what is left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_compiler.hpp"

namespace {

using ci_test::AllocInjector;
using ci_test::Bytes;

class CxxOwnership : public ::testing::Test {
protected:
    static Bytes road;
    static Bytes roadList; // the road kernel's compile-output list, serialized

    static void SetUpTestSuite() {
        road = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
        // The first creation opens the service; later ones allocate only
        // what they give back.
        tarn_ci::LinkOut kernel = tarn_ci::createKernel(road);
        roadList = tarn_ci::serialize(kernel.compileOuts());
    }
    void SetUp() override {
        ASSERT_FALSE(road.empty());
        ASSERT_FALSE(roadList.empty());
    }
};
Bytes CxxOwnership::road;
Bytes CxxOwnership::roadList;

// Blocks that op() allocated and did not give back; -1 when op() failed a
// check of its own.
long leftBehind(const std::function<bool()> &op) {
    AllocInjector injector;
    const bool ok = op();
    return ok ? injector.unreleased() : -1;
}

// The moved-from owners are what this test reads.
// NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
TEST_F(CxxOwnership, MovesLeaveTheSourceEmptyAndReleaseOnce) {
    EXPECT_EQ(leftBehind([] {
                  tarn_ci::LinkOut a = tarn_ci::createKernel(road);
                  tarn_ci::LinkOut b = std::move(a);
                  tarn_ci::LinkOut c = tarn_ci::createKernel(road);
                  CiLinkOut *held = b.get();
                  c = std::move(b); // c's own record goes here
                  tarn_ci::LinkOut &self = c;
                  c = std::move(self);
                  return held != nullptr && !a && a.get() == nullptr && a.functions().empty() &&
                         !b && c.get() == held && c.functions().size() == 1;
              }),
              0);
    EXPECT_EQ(leftBehind([] {
                  tarn_ci::CompileOutList a = tarn_ci::readCompileOutList(roadList);
                  tarn_ci::CompileOutList b(std::move(a));
                  tarn_ci::CompileOutList c = tarn_ci::CompileOutList::create(3);
                  c = std::move(b);
                  return !a && a.size() == 0 && !b && c.size() == 1 && c[0].functions().size() == 1;
              }),
              0);
    EXPECT_EQ(leftBehind([] {
                  tarn_ci::WriteStream a = tarn_ci::WriteStream::create();
                  tarn_ci::LinkOut kernel = tarn_ci::createKernel(road);
                  const uint32_t written = a.write(kernel.compileOuts());
                  tarn_ci::WriteStream b = std::move(a);
                  tarn_ci::WriteStream c = tarn_ci::WriteStream::create();
                  c = std::move(b);
                  const tarn_ci::AllocatedBytes bytes = c.flush();
                  return !a && !b && a.write(kernel.compileOuts()) == 0 && !a.flush() &&
                         written == roadList.size() && bytes.size() == written;
              }),
              0);
    EXPECT_EQ(leftBehind([] {
                  tarn_ci::ReadStream a = tarn_ci::ReadStream::create(roadList);
                  tarn_ci::ReadStream b = std::move(a);
                  tarn_ci::ReadStream c = tarn_ci::ReadStream::create(roadList);
                  c = std::move(b);
                  tarn_ci::CompileOutList list = c.read();
                  return !a && !b && !a.read() && list && c.consumed() == roadList.size();
              }),
              0);
}
// NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)

TEST_F(CxxOwnership, ReleaseAndResetHandOverOrGiveBack) {
    EXPECT_EQ(leftBehind([] {
                  tarn_ci::LinkOut kernel = tarn_ci::createKernel(road);
                  CiLinkOut *raw = kernel.release();
                  const bool emptied = !kernel && raw != nullptr;
                  tarn_ci::LinkOut again(raw);
                  tarn_ci::CompileOutList list = tarn_ci::readCompileOutList(roadList);
                  CiCompileOutList *rawList = list.release();
                  ciFreeCompileOutList(&rawList);
                  again.reset();
                  return emptied && !list && !again;
              }),
              0);
}

// A run of steps that each make something, left at every step in turn.
TEST_F(CxxOwnership, EarlyReturnsReleaseWhatWasMade) {
    for (int stop = 0; stop <= 6; ++stop) {
        SCOPED_TRACE(stop);
        int reached = -1;
        EXPECT_EQ(leftBehind([&] {
                      tarn_ci::LinkOut kernel = tarn_ci::createKernel(road);
                      if ((reached = 0) == stop)
                          return true;
                      tarn_ci::WriteStream writer = tarn_ci::WriteStream::create();
                      if ((reached = 1) == stop)
                          return true;
                      writer.write(kernel.compileOuts());
                      writer.write(kernel.compileOuts());
                      if ((reached = 2) == stop)
                          return true;
                      std::vector<uint8_t> bytes;
                      {
                          const tarn_ci::AllocatedBytes block = writer.flush();
                          bytes.assign(block.data(), block.data() + block.size());
                      }
                      if ((reached = 3) == stop)
                          return true;
                      tarn_ci::ReadStream reader = tarn_ci::ReadStream::create(bytes);
                      if ((reached = 4) == stop)
                          return true;
                      tarn_ci::CompileOutList first = reader.read();
                      if ((reached = 5) == stop)
                          return true;
                      tarn_ci::CompileOutList second = reader.read();
                      reached = 6;
                      // Two lists back to back, then nothing.
                      return first && second && !reader.read() && reader.consumed() == bytes.size();
                  }),
                  0);
        EXPECT_EQ(reached, stop);
    }
}

TEST_F(CxxOwnership, FailedReadsAreEmptyAndLeaveNothing) {
    std::vector<Bytes> damaged;
    for (size_t n = 0; n < roadList.size(); ++n) {
        damaged.emplace_back(roadList.begin(), roadList.begin() + static_cast<long>(n));
    }
    Bytes badMarker = roadList;
    badMarker[9] = 0x07; // the item pointer array's marker
    damaged.push_back(badMarker);
    Bytes valueForPointer = roadList;
    valueForPointer[22] = 0x00; // the compile-output record as a value entry
    damaged.push_back(valueForPointer);

    for (const Bytes &bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        bool empty = false;
        const long left = leftBehind([&] {
            tarn_ci::CompileOutList list = tarn_ci::readCompileOutList(bytes);
            empty = !list && list.size() == 0;
            return true;
        });
        EXPECT_TRUE(empty);
        EXPECT_EQ(left, 0);
    }
    // The same bytes whole read back.
    EXPECT_TRUE(tarn_ci::readCompileOutList(roadList));
}

// Fails allocation 0, 1, ... of op() until a run reaches no failure. Each
// failed run must give an empty result and leave nothing; returns the
// number of allocations of the undisturbed run.
long failEachAllocation(const std::function<bool()> &op) {
    for (long failAt = 0;; ++failAt) {
        bool gaveResult;
        bool reached;
        long left;
        {
            AllocInjector injector(failAt);
            gaveResult = op();
            reached = injector.failed();
            left = injector.unreleased();
        }
        EXPECT_EQ(left, 0) << "allocation " << failAt;
        if (!reached) {
            EXPECT_TRUE(gaveResult) << "the undisturbed run";
            return failAt;
        }
        EXPECT_FALSE(gaveResult) << "allocation " << failAt;
    }
}

TEST_F(CxxOwnership, EveryAllocationOfACreationFailedInTurn) {
    const long total =
        failEachAllocation([] { return static_cast<bool>(tarn_ci::createKernel(road)); });
    EXPECT_GE(total, 12); // the creation's own blocks, and the service's
}

TEST_F(CxxOwnership, EveryAllocationOfAReadFailedInTurn) {
    // The list record, the stream, then the rebuilt blocks.
    const long total =
        failEachAllocation([] { return static_cast<bool>(tarn_ci::readCompileOutList(roadList)); });
    EXPECT_EQ(total, 2 + 5); // items, compile output, function list, functions, argument words
}

TEST_F(CxxOwnership, EveryAllocationOfAWriteFailedInTurn) {
    // The allocation-function form, whose failures are results; the
    // std::vector form adds only the vector.
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(road);
    const long total = failEachAllocation([&] {
        const tarn_ci::AllocatedBytes block =
            tarn_ci::serializeWith(kernel.compileOuts(), nullptr, nullptr);
        return block && block.size() == roadList.size();
    });
    EXPECT_EQ(total, 4); // the stream, the copy of the entries, its bytes, the flushed block
}

// The caller's allocation function, failing its call number failAt, and its
// match, counting what is still out.
long callerFailAt = -1;
long callerCalls = 0;
long callerLive = 0;
void *callerAlloc(size_t size) {
    if (callerCalls++ == callerFailAt) {
        return nullptr;
    }
    void *block = std::malloc(size);
    callerLive += block != nullptr ? 1 : 0;
    return block;
}
void callerFree(void *block) {
    callerLive -= block != nullptr ? 1 : 0;
    std::free(block);
}

// Every call of the caller's allocation function failed in turn, through
// each CiAllocFn form: each answers its empty result (none terminates), and
// every block it had went back through the caller's free function. A stream
// whose keeping write could not copy the entries has failed for good: its
// flush gives nothing, not the lists before.
TEST_F(CxxOwnership, EveryCallOfTheCallersAllocationFunctionFailedInTurn) {
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(road);
    ASSERT_TRUE(kernel);
    const tarn_ci::LinkOut &constKernel = kernel;
    const struct {
        const char *name;
        std::function<tarn_ci::AllocatedBytes()> write;
        size_t bytes;
    } forms[] = {
        {"keeping",
         [&] { return tarn_ci::serializeWith(constKernel.compileOuts(), callerAlloc, callerFree); },
         roadList.size()},
        {"stamping",
         [&] {
             return tarn_ci::serializeWith(kernel.compileOuts(), callerAlloc, callerFree, nullptr);
         },
         roadList.size()},
        {"two keeping writes on one stream",
         [&] {
             tarn_ci::WriteStream stream = tarn_ci::WriteStream::create(callerAlloc, callerFree);
             // Each write answers 0 exactly when the stream has failed by
             // its end: the failed call came before or in it.
             const auto failedBy = [] { return callerCalls > callerFailAt; };
             for (int i = 0; i < 2; ++i) {
                 const uint32_t written = stream.write(constKernel.compileOuts());
                 EXPECT_EQ(written == 0, failedBy()) << "write " << i;
             }
             return stream.flush();
         },
         2 * roadList.size()},
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        for (long failAt = 0;; ++failAt) {
            SCOPED_TRACE(failAt);
            callerFailAt = failAt;
            callerCalls = 0;
            callerLive = 0;
            tarn_ci::AllocatedBytes block = form.write();
            const bool reached = callerCalls > failAt;
            const bool gave = static_cast<bool>(block);
            const size_t size = block.size();
            block.reset();
            EXPECT_EQ(callerLive, 0);
            if (!reached) {
                EXPECT_TRUE(gave);
                EXPECT_EQ(size, form.bytes);
                EXPECT_GE(failAt, 1); // the flushed block at least
                break;
            }
            EXPECT_FALSE(gave);
        }
    }
    callerFailAt = -1;
}

} // namespace
