// The layer's checked mode (TARN_CI_CHECKED), built as C++17 and as C++20:
// a view, range or iterator used after its owner let go of the record stops
// the program with a message naming it, including through the accessors of
// a temporary that no compiler sees (an owner inside a std::optional, a
// std::vector element, a const& getter), and so does the value of an empty
// Maybe. What stays valid in the plain layer stays valid here: views across
// moves of their owner, views of a record given up with release(), views of
// the caller's own bytes, and views made while memory for the check ran out.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_compiler.hpp"

static_assert(TARN_CI_HPP_CHECKED == 1, "built in checked mode");
static_assert(std::is_same<tarn_ci::LinkOut, tarn_ci::checked_v4::LinkOut>::value,
              "the checked layer's own namespace");

namespace {

const ci_test::Bytes &road() {
    static const ci_test::Bytes bytes = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
    return bytes;
}

std::optional<tarn_ci::LinkOut> maybeKernel() {
    return tarn_ci::createKernel(road());
}
std::vector<tarn_ci::LinkOut> allKernels() {
    std::vector<tarn_ci::LinkOut> kernels;
    kernels.push_back(tarn_ci::createKernel(road()));
    return kernels;
}
struct Holder {
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
    const tarn_ci::LinkOut &get() const { return kernel; }
};
Holder holder() {
    return Holder();
}

// Keeps a value from being optimized away.
template <class T> void use(const T &value) {
    volatile bool sink = static_cast<bool>(value);
    (void)sink;
}

// A view taken from a fresh owner, read after the owner's reset.
template <class View> void sizeAfterReset(View (*take)(tarn_ci::LinkOut &)) {
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
    const View view = take(kernel);
    kernel.reset();
    use(view.size());
}

TEST(CxxCheckedViews, AUseAfterTheOwnerLetGoStopsWithTheViewsName) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const struct {
        const char *name;
        void (*misuse)();
        const char *message;
    } cases[] = {
        {"functions of an optional's owner",
         [] {
             const tarn_ci::FunctionRange functions = maybeKernel()->functions();
             use(functions[0].argCount());
         },
         "FunctionRange used after its owner released"},
        {"functions of a vector's element",
         [] {
             const tarn_ci::FunctionRange functions = allKernels()[0].functions();
             use(functions.size());
         },
         "FunctionRange used after"},
        {"code through a const& getter",
         [] {
             const tarn_ci::ByteView code = holder().get().code();
             use(code[0]);
         },
         "ByteView used after"},
        {"arguments of a function kept past a reset",
         [] {
             tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
             const tarn_ci::ArgumentRange args = kernel.functions()[0].args();
             kernel.reset();
             use(args.size());
         },
         "ArgumentRange used after"},
        {"a function kept past an assignment",
         [] {
             tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
             const tarn_ci::Function function = kernel.functions()[0];
             kernel = tarn_ci::LinkOut();
             use(function.argCount());
         },
         "Function used after"},
        {"an iterator kept past its owner",
         [] {
             tarn_ci::FunctionRange::iterator it;
             {
                 const tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
                 it = kernel.functions().begin();
             }
             use((*it).argCount());
         },
         "FunctionRange used after"},
        {"an entry of a released list",
         [] {
             tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
             tarn_ci::CompileOutList list = tarn_ci::readCompileOutList(kernel.serialize());
             const tarn_ci::CompileOutView entry = list[0];
             list.reset();
             use(entry.userData() == nullptr);
         },
         "CompileOutView used after"},
        {"a link output's borrowed list",
         [] {
             tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
             const tarn_ci::CompileOutsView outs = std::as_const(kernel).compileOuts();
             kernel.reset();
             use(outs.size());
         },
         "CompileOutsView used after"},
        {"a flushed block's view",
         [] {
             tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
             tarn_ci::AllocatedBytes block =
                 tarn_ci::serializeWith(std::as_const(kernel).compileOuts(), nullptr, nullptr);
             const tarn_ci::ByteView bytes = block.view().subview(1);
             block.reset();
             use(bytes.data() != nullptr);
         },
         "ByteView used after"},
        // Every view a LinkOut hands out, each the first view of its owner.
        {"the constant pool",
         [] {
             sizeAfterReset<tarn_ci::ByteView>([](tarn_ci::LinkOut &k) { return k.constPool(); });
         },
         "ByteView used after"},
        {"the local-data image",
         [] {
             sizeAfterReset<tarn_ci::ByteView>([](tarn_ci::LinkOut &k) { return k.localData(); });
         },
         "ByteView used after"},
        {"the code",
         [] { sizeAfterReset<tarn_ci::ByteView>([](tarn_ci::LinkOut &k) { return k.code(); }); },
         "ByteView used after"},
        {"a mutable borrowed list",
         [] {
             sizeAfterReset<tarn_ci::MutableCompileOutsView>(
                 [](tarn_ci::LinkOut &k) { return k.compileOuts(); });
         },
         "CompileOutsView used after"},
        {"a mutable borrowed list read as a const one",
         [] {
             sizeAfterReset<tarn_ci::CompileOutsView>(
                 [](tarn_ci::LinkOut &k) -> tarn_ci::CompileOutsView { return k.compileOuts(); });
         },
         "CompileOutsView used after"},
        {"an argument read by index",
         [] {
             tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
             const tarn_ci::ArgumentRange args = kernel.functions()[0].args();
             kernel.reset();
             use(args[0].type());
         },
         "ArgumentRange used after"},
        {"the value of an empty Maybe", [] { use(tarn_ci::exeInfo(tarn_ci::ByteView()).value()); },
         "value of an empty Maybe"},
        {"the value of an empty Maybe through *",
         [] { use(*tarn_ci::binaryVersion(tarn_ci::ByteView())); }, "value of an empty Maybe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.misuse(), c.message);
    }
}

TEST(CxxCheckedViews, ViewsStayValidWhileTheRecordIsHeld) {
    tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
    ASSERT_TRUE(kernel);
    const tarn_ci::FunctionRange functions = kernel.functions();
    const tarn_ci::ArgumentRange args = functions[0].args();
    const tarn_ci::ByteView code = kernel.code();
    const size_t argCount = args.size();
    ASSERT_GT(argCount, 0u);

    // Moves of the owner keep the record, and so the views.
    std::vector<tarn_ci::LinkOut> kernels;
    kernels.push_back(std::move(kernel));
    kernels.emplace_back(tarn_ci::createKernel(road()));
    tarn_ci::LinkOut back = std::move(kernels[0]);
    kernels.clear();
    EXPECT_EQ(args.size(), argCount);
    EXPECT_EQ(functions.size(), 1u);
    EXPECT_EQ(code.data(), back.code().data());

    // Given up, the record is the caller's: its views are no longer checked,
    // whatever the owner that gave it up does next.
    CiLinkOut *raw = back.release();
    EXPECT_EQ(args.size(), argCount);
    back.reset();
    back = tarn_ci::createKernel(road());
    back.reset();
    EXPECT_EQ(args.size(), argCount);
    EXPECT_EQ(functions.size(), 1u);
    EXPECT_EQ(std::distance(code.begin(), code.end()), static_cast<std::ptrdiff_t>(code.size()));
    ciFreeLinkOut(&raw);

    // The caller's own bytes have no owner here, so nothing to check.
    const std::vector<uint8_t> mine = {1, 2, 3};
    const tarn_ci::ByteView view = tarn_ci::ByteView(mine).subview(1);
    EXPECT_EQ(view.size(), 2u);
    EXPECT_EQ(view[1], 3);
}

// Memory for the shared block may run out: the view is then unchecked, and
// still right.
TEST(CxxCheckedViews, AViewMadeWithoutMemoryForTheCheckStillReads) {
    const tarn_ci::LinkOut kernel = tarn_ci::createKernel(road());
    ASSERT_TRUE(kernel);
    size_t size = 0;
    bool failed = false;
    {
        ci_test::AllocInjector injector(0);
        const tarn_ci::FunctionRange functions = kernel.functions();
        size = functions.size();
        failed = injector.failed();
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(kernel.functions().size(), 1u);
}

} // namespace
