// Without the device ELF service, ciGetLinkOutELF answers null, every time,
// and the other queries do not need the service.
#include <gtest/gtest.h>

#include <vector>

#include "records/record_builder.h"
#include "tarn_ci_compiler.h"

namespace {

TEST(NoService, LinkOutELFIsNullAndTheOtherQueriesStillAnswer) {
    ci_test::RecordBuilder builder;
    ci_test::RecordBuilder::LinkShape shape{};
    shape.elf = std::vector<uint8_t>(64, 0);
    shape.text = {0x67, 0x80, 0, 0};
    CiLinkOut *linkOut = builder.linkOut(shape, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ciGetLinkOutELF(linkOut), nullptr);
    }
    EXPECT_EQ(ciGetLinkOutELFSize(linkOut), 64u);
    EXPECT_EQ(ciGetLinkOutInstrBuf(linkOut).data, linkOut->text);
    ciFreeLinkOut(&linkOut);
    EXPECT_EQ(linkOut, nullptr);
}

} // namespace
