// The device ELF service found later: the process's library search path is
// a directory that holds no service when the test starts (CMake makes it
// empty before the process starts, so the loader searches it), and the
// stand-in is copied into it between two calls. The inspection library
// looks for the service again while it is missing, so the second call
// finds it and the binary is accepted.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "tarn_ci_inspect.h"
#include "tarn_elf_service.h"

namespace {

namespace fs = std::filesystem;

TEST(Service, FoundWhenItAppearsAfterAFirstFailure) {
    const fs::path directory = CI_APPEARING_SERVICE_DIR;
    const fs::path target = directory / TARN_ELF_SERVICE_FILE;
    fs::remove(target);
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath("kernel_basic.elf"));
    ASSERT_FALSE(binary.empty());

    const char *message = nullptr;
    ASSERT_EQ(ciInspectService(&message), CI_INSPECT_SERVICE_MISSING) << message;
    CiInspection *before = ciInspectBinary(binary.data(), binary.size(), 0);
    EXPECT_EQ(ciInspectRefusal(before, nullptr), CI_INSPECT_SERVICE_MISSING);
    ciInspectFree(before);
    // An empty binary does not need the service.
    CiInspection *empty = ciInspectBinary(binary.data(), 0, 0);
    EXPECT_EQ(ciInspectRefusal(empty, nullptr), CI_INSPECT_EMPTY_BINARY);
    ciInspectFree(empty);

    // Copied whole under another name, then renamed: the loader never sees
    // half a file.
    const fs::path partial = directory / "service.partial";
    fs::copy_file(fs::path(CI_SERVICE_DIR) / TARN_ELF_SERVICE_FILE, partial,
                  fs::copy_options::overwrite_existing);
    fs::rename(partial, target);

    EXPECT_EQ(ciInspectService(&message), CI_INSPECT_ACCEPTED);
    EXPECT_STREQ(message, "");
    CiInspection *after = ciInspectBinary(binary.data(), binary.size(), CI_INSPECT_LINT);
    EXPECT_EQ(ciInspectRefusal(after, nullptr), CI_INSPECT_ACCEPTED);
    EXPECT_EQ(ciInspectAccepted(after), 1);
    EXPECT_GT(ciInspectSectionCount(after), 0u);
    ciInspectFree(after);
    fs::remove(target);
}

} // namespace
