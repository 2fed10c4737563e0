// The keeping serializations of one const LinkOut and of one const list
// from many threads at once: they write only a copy of the entries, never
// the caller's records, so TSan sees reads alone, and every thread gets the
// same list back.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "fixtures/elf_builder.h"
#include "support/thread_harness.h"
#include "tarn_ci_compiler.hpp"

namespace {

TEST(CxxSerializeThreads, ConstOwnersAndListsSerializeFromManyThreads) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_road.elf"));
    int tag = 0;
    tarn_ci::LinkOut mutableKernel = tarn_ci::createKernel(binary);
    ASSERT_TRUE(mutableKernel);
    tarn_ci::CompileOutList mutableList =
        tarn_ci::readCompileOutList(mutableKernel.serialize(), &tag);
    ASSERT_TRUE(mutableList);
    const tarn_ci::LinkOut &kernel = mutableKernel;
    const tarn_ci::CompileOutList &list = mutableList;
    const size_t size = kernel.serialize().size();
    ASSERT_GT(size, 0u);

    constexpr int kThreads = 8;
    std::atomic<int> good{0};
    ci_test::runTogether(kThreads, [&](int index) {
        for (int i = 0; i < 8; ++i) {
            const bool ok = (index % 2 == 0 ? kernel.serialize().size() == size
                                            : tarn_ci::serialize(list.get()).size() == size) &&
                            tarn_ci::serializeWith(list.get(), nullptr, nullptr).size() == size &&
                            list.serialize().size() == size;
            good += ok ? 1 : 0;
        }
    });
    EXPECT_EQ(good.load(), kThreads * 8);
    EXPECT_EQ(kernel.compileOut().userData(), nullptr);
    EXPECT_EQ(list[0].userData(), &tag);
    const tarn_ci::CompileOutList back = tarn_ci::readCompileOutList(list.serialize());
    ASSERT_TRUE(back);
    EXPECT_EQ(back[0].functions()[0].argCount(), kernel.functions()[0].argCount());
}

} // namespace
