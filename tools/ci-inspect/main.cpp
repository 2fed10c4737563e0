// ci-inspect: shows what the device runtime sees of device binary files, as
// the library reads them, and with --lint where that reading probably
// differs from what the binary's author meant. A command line over the
// inspection library: it parses arguments, reads files and prints what the
// library reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tarn_ci_compiler.h"
#include "tarn_ci_inspect.h"

#ifndef CI_INSPECT_VERSION
#define CI_INSPECT_VERSION "unknown"
#endif

namespace ci_inspect {
namespace {

enum Status { kOk = 0, kRejected = 1, kUsageOrFile = 2 };

const char kUsage[] =
    "usage: ci-inspect [--json] [--lint [--strict]] [--compile-out FILE] FILE...\n"
    "       ci-inspect --help | --version\n";

const char kHelp[] =
    "Shows what the device runtime sees of each device binary FILE: the kernel\n"
    "function and its argument type words with their sizes, the stack sizes and\n"
    "the local size with the texts they came from, asyncCopySize, the image\n"
    "sizes, the execution-info flags and the binary version.\n"
    "\n"
    "  --json              one JSON document per file, one per line\n"
    "  --lint              warn where the library reads a binary differently from\n"
    "                      what was probably meant, naming the section and bytes\n"
    "  --strict            with --lint: exit 1 when there is a warning\n"
    "  --compile-out FILE  write the serialized compile-output lists of the\n"
    "                      accepted binaries to FILE and check that they read back\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "A FILE of '-' is standard input. A rejected binary's reason is part of its\n"
    "report on standard output; standard error carries file and usage errors.\n"
    "\n"
    "Exit status: 0 when every file was inspected, 1 when a binary was rejected\n"
    "(or the library's answers differ from the tool's own reading of it; or, with\n"
    "--lint --strict, it drew a warning; or its compile output did not read back),\n"
    "2 on a usage or file error.\n";

struct Options {
    bool json = false;
    bool lint = false;
    bool strict = false;
    bool help = false;
    bool version = false;
    bool compileOut = false;
    std::string compileOutPath;
    std::vector<std::string> files;
};

int usageError(const std::string &message) {
    std::fprintf(stderr, "ci-inspect: %s\n%sTry 'ci-inspect --help' for more.\n", message.c_str(),
                 kUsage);
    return kUsageOrFile;
}

// Returns -1 when the options are good, else the exit status.
int parseOptions(int argc, char **argv, Options *options) {
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            options->files.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "--json") {
            options->json = true;
        } else if (arg == "--lint") {
            options->lint = true;
        } else if (arg == "--strict") {
            options->strict = true;
        } else if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--compile-out" || arg.rfind("--compile-out=", 0) == 0) {
            if (arg == "--compile-out") {
                if (i + 1 >= argc)
                    return usageError("option '--compile-out' needs a FILE");
                options->compileOutPath = argv[++i];
            } else {
                options->compileOutPath = arg.substr(std::strlen("--compile-out="));
            }
            if (options->compileOutPath.empty())
                return usageError("option '--compile-out' needs a FILE");
            options->compileOut = true;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (options->help || options->version)
        return -1;
    if (options->strict && !options->lint)
        return usageError("option '--strict' needs '--lint'");
    if (options->files.empty())
        return usageError("no input files");
    return -1;
}

// The C library's text for an errno value.
const char *errorText(int why) {
    return std::strerror(why); // NOLINT(concurrency-mt-unsafe): the tool runs on one thread
}

// The service takes 32-bit sizes: a larger file cannot be a binary it reads
// as a whole.
constexpr uint64_t kRegularFileLimit = 0xffffffffULL;
// What is read from a pipe, a terminal or a device before the tool gives up:
// their size is not known beforehand, and a device binary is far smaller.
constexpr uint64_t kStreamLimit = 64ULL << 20;

// The whole file ("-": standard input); on failure false with the reason.
bool readFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    const bool standardInput = path == "-";
    int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errorText(errno);
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0;
    int why = errno;
    std::string reason;
    if (ok && S_ISDIR(info.st_mode)) {
        ok = false;
        why = EISDIR;
    }
    const bool regular = ok && S_ISREG(info.st_mode);
    const uint64_t limit = regular ? kRegularFileLimit : kStreamLimit;
    if (regular && static_cast<uint64_t>(info.st_size) > limit) {
        ok = false;
        why = EFBIG;
    }
    bytes->clear();
    uint8_t chunk[65536];
    while (ok) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            why = errno;
        } else if (got == 0) {
            break;
        } else {
            bytes->insert(bytes->end(), chunk, chunk + got);
            if (bytes->size() > limit) {
                ok = false;
                why = EFBIG;
                if (!regular)
                    reason = "not a regular file, and more than " +
                             std::to_string(kStreamLimit >> 20) + " MiB long";
            }
        }
    }
    if (!standardInput)
        ::close(fd);
    if (!ok)
        *error = reason.empty() ? errorText(why) : reason;
    return ok;
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = errorText(errno);
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int why = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (!ok)
        *error = errorText(why);
    return ok;
}

bool writeErrorReported = false;

int writeError(int why) {
    if (writeErrorReported)
        return kUsageOrFile;
    writeErrorReported = true;
    std::fprintf(stderr, "ci-inspect: write error: %s\n", errorText(why));
    return kUsageOrFile;
}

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

int run(const Options &options) {
    const char *serviceMessage = "";
    if (ciInspectService(&serviceMessage) != CI_INSPECT_ACCEPTED) {
        std::fprintf(stderr, "ci-inspect: %s\n", serviceMessage);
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
        if (!readFile(path, &bytes, &error)) {
            std::fprintf(stderr, "ci-inspect: %s: %s\n", path.c_str(), error.c_str());
            worsen(kUsageOrFile);
            continue;
        }
        Inspection inspection(ciInspectBinary(bytes.data(), bytes.size(), inspectOptions));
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
            std::fprintf(stderr,
                         "ci-inspect: %s: the library's answers differ from the tool's own "
                         "reading (a library of another version?)\n",
                         path.c_str());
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

    if (options.compileOut) {
        const std::string &path = options.compileOutPath;
        std::vector<uint8_t> stream;
        std::vector<const CiInspection *> written;
        for (const Inspection &list : lists) {
            CiInspectCompileOut compileOut;
            if (!ciInspectCompileOut(list.handle, &compileOut))
                continue;
            stream.insert(stream.end(), compileOut.stream,
                          compileOut.stream + compileOut.streamSize);
            written.push_back(list.handle);
        }
        std::vector<uint8_t> onDisk;
        if (!writeFile(path, stream, &error) || !readFile(path, &onDisk, &error)) {
            std::fprintf(stderr, "ci-inspect: %s: %s\n", path.c_str(), error.c_str());
            return kUsageOrFile;
        }
        char problem[512] = "";
        if (onDisk != stream)
            std::snprintf(problem, sizeof problem, "the file does not hold what was written");
        else
            ciInspectCheckCompileOuts(onDisk.data(), onDisk.size(), written.data(), written.size(),
                                      problem, sizeof problem);
        if (!options.json)
            std::printf(
                "\ncompile outputs: %zu %s, %zu bytes written to %s; read back from the file: %s\n",
                written.size(), written.size() == 1 ? "list" : "lists", stream.size(), path.c_str(),
                problem[0] == '\0' ? "identical" : problem);
        if (problem[0] != '\0') {
            std::fflush(stdout);
            std::fprintf(stderr, "ci-inspect: %s: compile outputs do not read back: %s\n",
                         path.c_str(), problem);
            worsen(kRejected);
        }
    }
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
