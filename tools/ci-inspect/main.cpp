// ci-inspect: shows what the device runtime sees of device binary files, as
// the library reads them, and with --lint where that reading probably
// differs from what the binary's author meant. A command line over the
// inspection library: options.h parses the arguments, input.h reads the
// files, output_file.h writes --compile-out, and this file prints what the
// library reports.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "input.h"
#include "library_messages.h"
#include "messages.h"
#include "options.h"
#include "output_file.h"
#include "tarn_ci_compiler.h"
#include "tarn_ci_inspect.h"
#include "text_escape.h"

#ifndef CI_INSPECT_VERSION
// Fallback for builds that do not define the macro themselves; --version prints it.
#define CI_INSPECT_VERSION "unknown"
#endif

namespace ci_inspect {
namespace {

// An inspection, released with its owner.
struct Inspection {
    CiInspection *handle;
    explicit Inspection(CiInspection *made) : handle(made) {}
    Inspection(Inspection &&other) noexcept : handle(other.handle) { other.handle = nullptr; }
    Inspection(const Inspection &) = delete;
    Inspection &operator=(const Inspection &) = delete;
    Inspection &operator=(Inspection &&) = delete;
    ~Inspection() { ciInspectFree(handle); }
};

// Writes the lists of `lists` to the target and checks what reads back.
int writeCompileOuts(const Options &options, const OutputTarget &target,
                     const std::vector<Inspection> &lists) {
    std::vector<uint8_t> stream;
    std::vector<const CiInspection *> written;
    for (const Inspection &list : lists) {
        CiInspectCompileOut compileOut;
        if (!ciInspectCompileOut(list.handle, &compileOut))
            continue;
        stream.insert(stream.end(), compileOut.stream, compileOut.stream + compileOut.streamSize);
        written.push_back(list.handle);
    }
    std::string error;
    std::vector<uint8_t> onDisk;
    PendingOutput output;
    if (!output.write(target, stream, &onDisk, &error)) {
        fileMessage(target.path, error);
        return kUsageOrFile;
    }
    char problem[512] = "";
    if (onDisk != stream)
        std::snprintf(problem, sizeof problem, "the file does not hold what was written");
    else
        ciInspectCheckCompileOuts(onDisk.data(), onDisk.size(), written.data(), written.size(),
                                  problem, sizeof problem);
    // Only a file that reads back takes the target's place.
    if (problem[0] == '\0' && !output.commit(&error)) {
        fileMessage(target.path, error);
        return kUsageOrFile;
    }
    if (!options.json)
        std::printf(
            "\ncompile outputs: %zu %s, %zu bytes written to %s; read back from the file: %s\n",
            written.size(), written.size() == 1 ? "list" : "lists", stream.size(),
            escapedText(target.path).c_str(), problem[0] == '\0' ? "identical" : problem);
    if (problem[0] != '\0') {
        std::fflush(stdout);
        fileMessage(target.path, std::string("compile outputs do not read back: ") + problem +
                                     "; the file is left as it was");
        return kRejected;
    }
    return kOk;
}

int run(const Options &options) {
    OutputTarget target;
    if (options.compileOut) {
        const int refused =
            checkOutputTarget(options.compileOutPath, options.files, options.force, &target);
        if (refused >= 0)
            return refused;
    }
    const char *serviceMessage = "";
    if (ciInspectService(&serviceMessage) != CI_INSPECT_ACCEPTED) {
        std::fprintf(stderr, "ci-inspect: %s\n", escapedText(serviceMessage).c_str());
        return kUsageOrFile;
    }
    const unsigned inspectOptions =
        (options.lint ? CI_INSPECT_LINT : 0u) | (options.compileOut ? CI_INSPECT_COMPILE_OUT : 0u);

    int status = kOk;
    auto worsen = [&status](int to) {
        if (to > status)
            status = to;
    };
    std::string error;
    std::vector<Inspection> lists; // those whose compile output reads back
    bool firstText = true;
    for (const std::string &path : options.files) {
        std::vector<uint8_t> bytes;
        if (!readInput(path, options.maxSize, &bytes, &error)) {
            fileMessage(path, error);
            worsen(kUsageOrFile);
            continue;
        }
        LibraryMessages libraryMessages;
        Inspection inspection(ciInspectBinary(bytes.data(), bytes.size(), inspectOptions));
        libraryMessages.release();
        const char *report = options.json ? ciInspectJsonReport(inspection.handle, path.c_str())
                                          : ciInspectTextReport(inspection.handle, path.c_str());
        if (!report)
            throw std::bad_alloc();
        if (options.json) {
            std::printf("%s\n", report);
        } else {
            if (!firstText)
                std::printf("\n");
            std::fputs(report, stdout);
            firstText = false;
        }
        // Flush now: keeps the report and the stderr lines in order, and
        // stops at once when the report cannot be written.
        if (std::fflush(stdout) != 0)
            return writeError(errno);
        if (!ciInspectAccepted(inspection.handle))
            worsen(kRejected);
        if (ciInspectDisagreementCount(inspection.handle) != 0) {
            fileMessage(path, "the library's answers differ from the tool's own reading (a "
                              "library of another version?)");
            worsen(kRejected);
        }
        if (options.strict && ciInspectWarningCount(inspection.handle) != 0)
            worsen(kRejected);
        CiInspectCompileOut compileOut;
        if (ciInspectCompileOut(inspection.handle, &compileOut)) {
            if (compileOut.readsBack)
                lists.push_back(
                    std::move(inspection)); // a list that does not read back is not cached
            else
                worsen(kRejected);
        }
    }
    if (options.compileOut)
        worsen(writeCompileOuts(options, target, lists));
    return status;
}

} // namespace
} // namespace ci_inspect

int main(int argc, char **argv) {
    using namespace ci_inspect;
    int status = kOk;
    try {
        Options options;
        status = parseOptions(argc, argv, &options);
        if (status >= 0)
            return status;
        if (options.help) {
            std::printf("%s\n%s", kUsage, kHelp);
            status = kOk;
        } else if (options.version) {
            // The library's version is the one loaded; the compiler
            // library's, that of the header this tool was compiled with.
            std::printf(
                "ci-inspect %s\ninspection library %s\nbuilt with compiler library %d.%d.%d\n",
                CI_INSPECT_VERSION, ciInspectVersionString(), TARN_CI_VERSION_MAJOR,
                TARN_CI_VERSION_MINOR, TARN_CI_VERSION_PATCH);
            status = kOk;
        } else {
            status = run(options);
        }
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ci-inspect: out of memory\n");
        return kUsageOrFile;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ci-inspect: %s\n", e.what());
        return kUsageOrFile;
    }
    if (std::fflush(stdout) != 0)
        return writeError(errno);
    if (std::ferror(stdout))
        return writeError(EIO);
    return status;
}
