// ciGetLinkOutELF through the probe build of the stand-in service, which
// counts and logs its calls: every call loads the kept copy anew, and
// ciFreeLinkOut releases none of the handles so made.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device_elf.h"
#include "fixtures/elf_builder.h"
#include "fixtures/readelf_sections.h"
#include "platform/elf_service/test_hooks.h"
#include "records/record_builder.h"
#include "tarn_ci_compiler.h"
#include "tarn_elf_service.h"

namespace {

typedef uint32_t (*CountFn)(void);
typedef void (*ClearFn)(void);

// The probe's hooks and the service's own entry points, from the copy the
// compiler library opened.
struct Probe {
    CountFn loads = nullptr;
    CountFn frees = nullptr;
    TarnTestCallLogFn log = nullptr;
    ClearFn clearLog = nullptr;
    ci_inspect::DeviceElfService service;

    bool open() {
        std::string error;
        if (!service.open(&error, nullptr, RTLD_NOLOAD)) {
            return false;
        }
        bind("tarnTestLoadCount", loads);
        bind("tarnTestFreeCount", frees);
        bind("tarnTestCallLog", log);
        bind("tarnTestClearLog", clearLog);
        return loads && frees && log && clearLog;
    }
    TarnELFSection getSection(TARNELF *elf, const char *name) const {
        return service.section(elf, name);
    }
    void free(TARNELF *elf) const { service.release(elf); }
    std::string calls() const {
        char text[512];
        log(text, sizeof text);
        return text;
    }

private:
    template <class Fn> void bind(const char *name, Fn &fn) {
        fn = reinterpret_cast<Fn>(service.entry(name));
    }
};

class LinkOutELF : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
        ASSERT_FALSE(binary_.empty());
        ASSERT_EQ(_ciCreateKernelWithBinary(binary_.data(), binary_.size(), &linkOut_), 1);
        ASSERT_TRUE(probe_.open()) << "the probe build of the service is not loaded";
    }
    void TearDown() override { ciFreeLinkOut(&linkOut_); }

    ci_test::Bytes binary_;
    CiLinkOut *linkOut_ = nullptr;
    Probe probe_;
};

TEST_F(LinkOutELF, EveryCallLoadsTheKeptCopyAnew) {
    const uint8_t *kept = linkOut_->image->elf;
    const uint32_t size = linkOut_->image->elfSize;
    ASSERT_EQ(size, binary_.size());
    const uint32_t loads = probe_.loads();
    const uint32_t frees = probe_.frees();
    probe_.clearLog();

    std::vector<TARNELF *> handles;
    for (uint32_t i = 1; i <= 3; ++i) {
        TARNELF *elf = ciGetLinkOutELF(linkOut_);
        ASSERT_NE(elf, nullptr);
        EXPECT_EQ(probe_.loads(), loads + i);
        for (TARNELF *earlier : handles) {
            EXPECT_NE(elf, earlier);
        }
        handles.push_back(elf);
    }
    const std::string load = "load " + std::to_string(size) + "\n";
    EXPECT_EQ(probe_.calls(), load + load + load); // loads only: nothing read, nothing freed
    EXPECT_EQ(probe_.frees(), frees);

    // Each handle reads the link output's copy, not the caller's binary.
    const uint64_t textOffset =
        ci_test::readelfSectionOffset(ci_test::fixturePath("kernel_basic.elf"), ".text");
    ASSERT_LT(textOffset, size);
    for (TARNELF *elf : handles) {
        TarnELFSection text = probe_.getSection(elf, ".text");
        ASSERT_NE(text.data, nullptr);
        EXPECT_EQ(text.data, kept + textOffset);
    }

    // The handles are the caller's: the caller frees each, while the copy it
    // reads still lives, and releasing the link output makes no service
    // call at all.
    for (TARNELF *elf : handles) {
        probe_.free(elf);
    }
    EXPECT_EQ(probe_.frees(), frees + 3);
    probe_.clearLog();
    ciFreeLinkOut(&linkOut_);
    EXPECT_EQ(linkOut_, nullptr);
    EXPECT_EQ(probe_.frees(), frees + 3);
    EXPECT_EQ(probe_.calls(), "");
}

TEST_F(LinkOutELF, RejectedOrMissingImageGivesNull) {
    ci_test::RecordBuilder builder;
    ci_test::RecordBuilder::LinkShape shape{};
    shape.elf = {'n', 'o', 't', ' ', 'e', 'l', 'f'};
    CiLinkOut *bogus = builder.linkOut(shape, nullptr);
    const uint32_t loads = probe_.loads();
    EXPECT_EQ(ciGetLinkOutELF(bogus), nullptr); // the service refuses it
    EXPECT_EQ(probe_.loads(), loads + 1);

    // No kept copy at all: nothing to hand the service.
    std::free(bogus->image->elf);
    bogus->image->elf = nullptr;
    EXPECT_EQ(ciGetLinkOutELF(bogus), nullptr);
    EXPECT_EQ(probe_.loads(), loads + 1);
    ciFreeLinkOut(&bogus);
}

} // namespace
