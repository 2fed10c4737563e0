/*
 * Turns the argument vector into an Options and holds the usage and help texts. parseOptions walks
 * the arguments once, with optionValue taking the options that carry a value and parseSize reading
 * the byte count. Which options need each other is checked after the walk, so their order on the
 * command line is free. The first error ends parsing through usageError, whose status is returned;
 * success is -1 because 0 is itself an exit status. After an error *options may be partly filled.
 */
#include "options.h"

#include <cstring>

#include "messages.h"
#include "text_escape.h"

namespace ci_inspect {

// The extern declarations in options.h give this array and kHelp external linkage; a const at
// namespace scope would otherwise be local to this file, and main.cpp and messages.cpp could not
// link to them.
const char kUsage[] = "usage: ci-inspect [--json] [--lint [--strict]] [--max-size BYTES]\n"
                      "                  [--compile-out FILE [--force]] FILE...\n"
                      "       ci-inspect --help | --version\n";

// The sizes in this text are written out by hand: 268435456 is kDefaultMaxSize (256 << 20) and
// 4294967295 is kLargestMaxSize, so a change to either constant has to be made here too.
const char kHelp[] =
    "Shows what the device runtime sees of each device binary FILE: the kernel\n"
    "function and its argument type words with their sizes, the stack sizes and\n"
    "the local size with the texts they came from, asyncCopySize, the image\n"
    "sizes, the execution-info flags and the binary version.\n"
    "\n"
    "  --json              one JSON document per file, each on one line (JSON\n"
    "                      Lines when there are several files)\n"
    "  --lint              warn where the library reads a binary differently from\n"
    "                      what was probably meant, naming the section and bytes\n"
    "  --strict            with --lint: exit 1 when there is a warning\n"
    "  --max-size BYTES    refuse an input longer than BYTES (default 268435456,\n"
    "                      256 MiB; at most 4294967295, the library's 32-bit size)\n"
    "  --compile-out FILE  write the serialized compile-output lists of the\n"
    "                      accepted binaries to FILE and check that they read back;\n"
    "                      FILE may not be one of the inputs, and is written in\n"
    "                      full beside itself and then renamed into place\n"
    "  --force             with --compile-out: replace FILE when it exists\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "A FILE of '-' is standard input, which may be given once. Every input, a\n"
    "regular file or not, is bounded by --max-size: a regular file is refused by\n"
    "its size before it is read, other inputs once they pass the bound. A named\n"
    "pipe that has no writer is refused, not waited for.\n"
    "\n"
    "Standard output carries the reports, a rejected binary's reason included.\n"
    "Standard error carries the tool's usage, file and write errors, a line for\n"
    "each file where the library's answers differ from the tool's own reading or\n"
    "whose compile outputs do not read back, and the compiler library's own\n"
    "'[C+I Error]' line, which it writes while it reads a binary and which\n"
    "quotes the binary's bytes. Names and a binary's bytes are escaped on both\n"
    "streams (\\\\, \\n, \\r, \\t, \\xHH), the library's line too: the tool\n"
    "holds what the library writes while it inspects a binary and writes it\n"
    "as one escaped line.\n"
    "\n"
    "Exit status (the worst of all files wins):\n"
    "  0  every file was inspected and every binary accepted\n"
    "  1  a binary was rejected by the library; the library's answers differ\n"
    "     from the tool's own reading; with --lint --strict, a warning; the\n"
    "     compile outputs did not read back\n"
    "  2  a usage error: an unknown option, an option without its value, a bad\n"
    "     --max-size, --strict without --lint, --force without --compile-out,\n"
    "     no FILE, '-' twice, a --compile-out FILE that is one of the inputs,\n"
    "     exists (without --force), or is not a regular file;\n"
    "     a file error: a FILE missing or unreadable, a directory, longer than\n"
    "     --max-size, a named pipe without a writer, or changed while read;\n"
    "     the --compile-out FILE could not be written; the device ELF service\n"
    "     could not be opened; memory ran out; a report could not be written\n";

namespace {

// A decimal count of bytes from 0 to kLargestMaxSize. Leading zeros aside,
// no more digits than the largest has, so that no value read wraps around.
bool parseSize(const std::string &text, uint64_t *size) {
    const size_t first = text.find_first_not_of('0');
    // Ten digits is the length of 4294967295. "0000000000010" has 13 characters but its first
    // nonzero one is at index 11, so it counts as two digits and passes; "12345678901" is refused
    // here. Text of zeros alone finds no such character and goes on to give 0.
    if (text.empty() || (first != std::string::npos && text.size() - first > 10))
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still be too many bytes: 4294967296 passes the length test, fits easily in 64
    // bits and is refused here. *size is written only on success.
    if (value > kLargestMaxSize)
        return false;
    *size = value;
    return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; false
// when `arg` is not that option.
bool optionValue(const std::string &arg, const char *name, int argc, char **argv, int *i,
                 std::string *value, bool *missing) {
    // True means that `arg` is this option, even when its value is missing, so the caller has to
    // look at *missing before it uses *value. An empty value counts as missing in both forms,
    // "--name=" as well as "--name" followed by an empty argument.
    const size_t length = std::strlen(name);
    if (arg == name) {
        // The argument after "--name" is taken whatever it looks like: "--compile-out --json"
        // names a file "--json". Advancing *i moves the caller's loop index, so the value is not
        // parsed again as an argument of its own.
        if (*i + 1 >= argc) {
            *missing = true;
            return true;
        }
        *value = argv[++*i];
    } else if (arg.compare(0, length, name) == 0 && arg.size() > length && arg[length] == '=') {
        *value = arg.substr(length + 1);
    } else {
        // A longer name with the same beginning ends here, since "--max-sizes" has 's' where '='
        // would have to be. *i is unchanged, so the caller can try the same argument against the
        // next option.
        return false;
    }
    *missing = value->empty();
    return true;
}

} // namespace

int parseOptions(int argc, char **argv, Options *options) {
    bool endOfOptions = false;
    bool standardInput = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool missing = false;
        // An empty argument is kept as a file name, and testing for it first keeps it away from
        // the option branches. A lone "-" is a file even after "--", where it still means standard
        // input and still counts towards the limit of one.
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            if (arg == "-") {
                if (standardInput)
                    return usageError("standard input ('-') given twice");
                standardInput = true;
            }
            options->files.push_back(arg);
        } else if (arg == "--") {
            // From here on an argument such as "--json" is a file name; the "--" itself is not
            // stored.
            endOfOptions = true;
        } else if (arg == "--json") {
            options->json = true;
        } else if (arg == "--lint") {
            options->lint = true;
        } else if (arg == "--strict") {
            options->strict = true;
        } else if (arg == "--force") {
            options->force = true;
        } else if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (optionValue(arg, "--compile-out", argc, argv, &i, &value, &missing)) {
            if (missing)
                return usageError("option '--compile-out' needs a FILE");
            options->compileOutPath = value;
            options->compileOut = true;
        } else if (optionValue(arg, "--max-size", argc, argv, &i, &value, &missing)) {
            if (missing)
                return usageError("option '--max-size' needs a number of BYTES");
            if (!parseSize(value, &options->maxSize))
                return usageError("option '--max-size' takes a decimal number of bytes up to " +
                                  std::to_string(kLargestMaxSize) + ", not '" + escapedText(value) +
                                  "'");
        } else {
            return usageError("unknown option '" + escapedText(arg) + "'");
        }
    }
    // Help and version skip the checks below, so "--help --strict" works without --lint or a FILE.
    // They do not stop the walk above, so "--help --bogus" is still a usage error.
    if (options->help || options->version)
        return -1;
    if (options->strict && !options->lint)
        return usageError("option '--strict' needs '--lint'");
    if (options->force && !options->compileOut)
        return usageError("option '--force' needs '--compile-out'");
    if (options->files.empty())
        return usageError("no input files");
    return -1;
}

} // namespace ci_inspect
