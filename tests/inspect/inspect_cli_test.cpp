// ci-inspect run as a process on real device binaries: its text and JSON
// output against expected files, its error paths and exit statuses, the
// JSON schema, which binaries draw which lint warning, and the compile-output
// file read back through the library.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/elf_builder.h"
#include "hostile_binary.h"
#include "tarn_ci_compiler.h"

extern char **environ;

namespace {

using Json = nlohmann::ordered_json; // keeps the order of members

struct ToolRun {
    int status = -1; // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

std::string readAll(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string tempPath(const char *tag) {
    const char *dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir && *dir ? dir : "/tmp") + "/ci-inspect-" + tag + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd >= 0)
        close(fd);
    return buffer.data();
}

struct RunOptions {
    std::string exe = CI_INSPECT_EXE;
    std::string cwd = CI_FIXTURE_DIR;
    std::string libraryPath;                 // LD_LIBRARY_PATH for the tool; empty: none
    const char *stdoutPath = nullptr;        // default: captured
    const char *stdinPath = nullptr;         // default: the test's own
    unsigned timeoutSeconds = 60;            // then the tool is killed: status -1
    rlim_t fileSizeLimit = RLIM_INFINITY;    // RLIMIT_FSIZE: a disk that fills up
    rlim_t openFileLimit = RLIM_INFINITY;    // RLIMIT_NOFILE: descriptors the tool may hold
    rlim_t memoryLimit = RLIM_INFINITY;      // RLIMIT_AS: memory that runs out
    off_t stdinOffset = 0;                   // where standard input stands when the tool starts
    const std::string *stdinBytes = nullptr; // standard input from a pipe the test fills
    int umask = -1;                          // the tool's umask; -1: the test's own
    std::function<void(pid_t)> whileRunning; // called once the tool is started
};

// Runs a command with its standard output and error in files, without the
// test's LD_LIBRARY_PATH: the tool must find the library and the service on
// its own.
ToolRun runProcess(const std::vector<std::string> &command, const RunOptions &options) {
    std::string outPath = tempPath("out"), errPath = tempPath("err");
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
            env.push_back(*e);
    if (!options.libraryPath.empty())
        env.push_back("LD_LIBRARY_PATH=" + options.libraryPath);
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    envp.reserve(env.size() + 1);
    for (std::string &entry : env)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    int feed[2] = {-1, -1};
    if (options.stdinBytes && pipe2(feed, O_CLOEXEC) != 0)
        return ToolRun{};
    pid_t pid = fork();
    if (pid == 0) {
        const char *stdoutPath = options.stdoutPath ? options.stdoutPath : outPath.c_str();
        int out = open(stdoutPath, O_WRONLY | O_TRUNC);
        int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(options.cwd.c_str()) != 0)
            _exit(127);
        // A write past the limit fails with EFBIG instead of a signal.
        struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
        if (options.fileSizeLimit != RLIM_INFINITY &&
            (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0))
            _exit(127);
        const struct rlimit files = {options.openFileLimit, options.openFileLimit};
        if (options.openFileLimit != RLIM_INFINITY && setrlimit(RLIMIT_NOFILE, &files) != 0)
            _exit(127);
        const struct rlimit memory = {options.memoryLimit, options.memoryLimit};
        if (options.memoryLimit != RLIM_INFINITY && setrlimit(RLIMIT_AS, &memory) != 0)
            _exit(127);
        if (options.umask >= 0)
            ::umask(static_cast<mode_t>(options.umask));
        alarm(options.timeoutSeconds);
        if (options.stdinPath) {
            int in = open(options.stdinPath, O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0 || lseek(0, options.stdinOffset, SEEK_SET) < 0)
                _exit(127);
        }
        if (options.stdinBytes && dup2(feed[0], 0) < 0)
            _exit(127);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (options.stdinBytes) {
        // Written while the tool reads; a tool that stops reading ends it.
        ::close(feed[0]);
        const std::string &bytes = *options.stdinBytes;
        struct sigaction ignore = {}, saved = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &saved);
        for (size_t done = 0; pid > 0 && done < bytes.size();) {
            const ssize_t put = ::write(feed[1], bytes.data() + done, bytes.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            done += static_cast<size_t>(put);
        }
        ::close(feed[1]);
        sigaction(SIGPIPE, &saved, nullptr);
    }
    if (pid > 0 && options.whileRunning)
        options.whileRunning(pid);
    ToolRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

// The tool, through the emulator of a cross build if any ('|'-separated).
ToolRun runTool(const std::vector<std::string> &args, const RunOptions &options = {}) {
    std::vector<std::string> command;
    std::istringstream emulator(CI_INSPECT_EMULATOR);
    for (std::string word; std::getline(emulator, word, '|');)
        if (!word.empty())
            command.push_back(word);
    command.push_back(options.exe);
    command.insert(command.end(), args.begin(), args.end());
    return runProcess(command, options);
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos;
         at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Writes the file and gives its path back.
const std::string &writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::vector<std::string> splitWords(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// ------------------------------------------------------------ expected files

// A line check of a case: its stream, whether the line must be absent, and
// the pattern (literal text with {{regex}} parts).
struct LineCheck {
    bool stderrStream;
    bool absent;
    std::string pattern;
};

struct Case {
    std::string name;
    int status;
    std::vector<std::string> args;
    bool sample = false;
    std::vector<LineCheck> checks;
};

std::string trimmedStart(const std::string &text) {
    size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : text.substr(start);
}

std::vector<Case> loadCases() {
    std::vector<Case> cases;
    std::ifstream file(std::string(CI_INSPECT_DIR) + "/cases.txt");
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            // A check of the case above it.
            const std::string check = trimmedStart(line);
            if (cases.empty() || check.empty())
                continue;
            if (check == "sample") {
                cases.back().sample = true;
                continue;
            }
            const size_t colon = check.find(": ");
            const std::string key = check.substr(0, colon);
            const std::string pattern = colon == std::string::npos ? "" : check.substr(colon + 2);
            if (key == "out" || key == "err" || key == "out-not" || key == "err-not")
                cases.back().checks.push_back({key[0] == 'e', key.size() > 3, pattern});
            else
                cases.back().checks.push_back({false, false, "{{unknown check: " + check + "}}"});
            continue;
        }
        std::vector<std::string> words = splitWords(line);
        if (words.size() < 2 || words[0][0] == '#')
            continue;
        Case c;
        c.name = words[0];
        c.status = std::atoi(words[1].c_str());
        c.args.assign(words.begin() + 2, words.end());
        cases.push_back(c);
    }
    return cases;
}

void PrintTo(const Case &c, std::ostream *out) {
    *out << c.name;
}

// The regular expression of a pattern: its literal text escaped, its
// {{...}} parts as they are.
std::regex patternRegex(const std::string &pattern) {
    std::string expression;
    for (size_t at = 0; at < pattern.size();) {
        size_t open = pattern.find("{{", at);
        size_t literalEnd = open == std::string::npos ? pattern.size() : open;
        for (; at < literalEnd; ++at) {
            if (std::strchr("\\^$.|?*+()[]{}", pattern[at]))
                expression += '\\';
            expression += pattern[at];
        }
        if (open == std::string::npos)
            break;
        size_t close = pattern.find("}}", open + 2);
        if (close == std::string::npos)
            close = pattern.size();
        expression += "(?:" + pattern.substr(open + 2, close - open - 2) + ")";
        at = close + 2;
    }
    return std::regex(expression);
}

// The checks of one stream against its text: each present line after the
// one before it matched, no absent line anywhere; "" when they hold, else
// what failed.
std::string checkLines(const std::vector<LineCheck> &checks, bool stderrStream,
                       const std::string &text) {
    std::vector<std::string> found;
    for (const std::string &line : lines(text))
        found.push_back(trimmedStart(line));
    size_t next = 0;
    bool any = false;
    for (const LineCheck &check : checks) {
        if (check.stderrStream != stderrStream)
            continue;
        const std::regex regex = patternRegex(check.pattern);
        if (check.absent) {
            for (const std::string &line : found)
                if (std::regex_match(line, regex))
                    return "a line that should not be there: " + line;
            continue;
        }
        any = true;
        while (next < found.size() && !std::regex_match(found[next], regex))
            ++next;
        if (next == found.size())
            return "no line (after the lines matched before) matches: " + check.pattern;
        ++next;
    }
    if (!any && !text.empty())
        return "not empty, and no line is expected";
    return "";
}

// Decimal numbers as '#': a sample shows the format, and the cases that are
// about a figure check it.
std::string withoutNumbers(const std::string &text) {
    static const std::regex number("(^|[^0-9A-Za-z_])[0-9]+(?![0-9A-Za-z_])");
    return std::regex_replace(text, number, "$1#");
}

class ExpectedOutput : public ::testing::TestWithParam<Case> {};

TEST_P(ExpectedOutput, MatchesItsChecks) {
    const Case &c = GetParam();
    std::string outFile = tempPath("compile-out");
    std::remove(outFile.c_str()); // the tool creates it
    std::vector<std::string> args;
    RunOptions options;
    for (const std::string &arg : c.args) {
        // @LIBRARY=NAME@: the tool on the test build of the library NAME.
        if (arg.rfind("@LIBRARY=", 0) == 0 && arg.size() > 10 && arg.back() == '@')
            options.exe = std::string(CI_INSPECT_VARIANTS_DIR) + "/ci-inspect-" +
                          arg.substr(9, arg.size() - 10);
        else
            args.push_back(replaceAll(arg, "@OUT@", outFile));
    }
    ToolRun run = runTool(args, options);
    std::remove(outFile.c_str());

    EXPECT_EQ(run.status, c.status);
    const std::string out = replaceAll(run.out, outFile, "@OUT@");
    const std::string err = replaceAll(run.err, outFile, "@OUT@");
    if (!c.sample) {
        EXPECT_EQ(checkLines(c.checks, false, out), "") << "standard output:\n" << out;
        EXPECT_EQ(checkLines(c.checks, true, err), "") << "standard error:\n" << err;
        return;
    }
    std::string expected = std::string(CI_INSPECT_DIR) + "/expected/" + c.name;
    // update-expected.sh sets this to write the samples instead (an empty
    // output has no file).
    const char *update = std::getenv("CI_INSPECT_UPDATE_EXPECTED");
    if (update != nullptr && *update != '\0') {
        for (const auto &file :
             {std::make_pair(expected + ".out", out), std::make_pair(expected + ".err", err)}) {
            std::remove(file.first.c_str());
            if (!file.second.empty())
                std::ofstream(file.first, std::ios::binary) << file.second;
        }
        return;
    }
    EXPECT_EQ(withoutNumbers(out), withoutNumbers(readAll(expected + ".out")));
    EXPECT_EQ(withoutNumbers(err), withoutNumbers(readAll(expected + ".err")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpectedOutput, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.name;
                         });

// The matcher itself: a check that should fail does.
TEST(ExpectedOutputTable, TheLineChecksFailWhereTheyShould) {
    const std::string text = "a: 1\n  b [x]\nc\n";
    struct Row {
        std::vector<LineCheck> checks;
        bool holds;
    };
    const Row rows[] = {
        {{{false, false, "a: {{[0-9]+}}"}, {false, false, "b [x]"}}, true},
        {{{false, false, "b [x]"}, {false, false, "a: 1"}}, false}, // out of order
        {{{false, false, "b"}}, false},                             // a whole line, not a part
        {{{false, false, "a: {{[a-z]}}"}}, false},
        {{{false, false, "c"}, {false, true, "b{{.*}}"}}, false},
        {{{false, true, "d"}}, false}, // no line expected, and there are lines
        {{{true, false, "c"}}, false}, // a check of the other stream
    };
    for (const Row &row : rows)
        EXPECT_EQ(checkLines(row.checks, false, text).empty(), row.holds) << row.checks[0].pattern;
    EXPECT_EQ(checkLines({}, false, ""), "");
    EXPECT_EQ(withoutNumbers("size 364, 0x821 INT32 \"300\\n\" 1 2"),
              "size #, 0x821 INT32 \"#\\n\" # #");
}

TEST(ExpectedOutputTable, IsRead) {
    std::vector<Case> cases = loadCases();
    EXPECT_FALSE(cases.empty());
    for (const Case &c : cases)
        for (const LineCheck &check : c.checks)
            EXPECT_EQ(check.pattern.rfind("{{unknown check", 0), std::string::npos)
                << c.name << ": " << check.pattern;
}

// ------------------------------------------------------------ JSON schema

const char *const kAllBinaries[] = {
    "inspect_clean.elf",         "inspect_args.elf",
    "inspect_stack_crlf.elf",    "inspect_stack_sign_blank.elf",
    "inspect_stack_missing.elf", "inspect_std_attrs.elf",
    "inspect_attr_cut.elf",      "inspect_nobits.elf",
    "inspect_sample.elf",        "kernel_basic.elf",
    "kernel_no_attributes.elf",  "kernel_basic64.elf",
    "inspect_empty.bin",         "inspect_not_elf.txt",
};

// The JSON Lines files checked against docs/ci-inspect.schema.json by a real
// validator (tests/inspect/validate_json.py on the jsonschema module); its
// report names each fault as FILE:LINE: member: what.
ToolRun validate(const std::vector<std::string> &files) {
    std::vector<std::string> command{CI_PYTHON3, std::string(CI_INSPECT_DIR) + "/validate_json.py",
                                     CI_INSPECT_SCHEMA};
    command.insert(command.end(), files.begin(), files.end());
    return runProcess(command, RunOptions{});
}

// Writes JSON Lines to a temporary file and validates it.
ToolRun validateText(const std::string &jsonLines) {
    std::string path = tempPath("json");
    std::ofstream(path, std::ios::binary) << jsonLines;
    ToolRun run = validate({path});
    std::remove(path.c_str());
    run.out = replaceAll(run.out, path, "DOC");
    return run;
}

std::vector<Json> parseDocuments(const std::string &out) {
    std::vector<Json> docs;
    for (const std::string &line : lines(out)) {
        Json doc = Json::parse(line, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << line;
        docs.push_back(doc);
    }
    return docs;
}

bool hasJsonOption(const Case &c) {
    for (const std::string &arg : c.args)
        if (arg == "--json")
            return true;
    return false;
}

TEST(JsonOutput, EveryExpectedDocumentFollowsTheSchema) {
    std::vector<std::string> files;
    for (const Case &c : loadCases()) {
        std::string path = std::string(CI_INSPECT_DIR) + "/expected/" + c.name + ".out";
        if (c.sample && hasJsonOption(c) && !readAll(path).empty())
            files.push_back(path);
    }
    ASSERT_FALSE(files.empty());
    ToolRun run = validate(files);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// The live output on every binary and error input, with each member family
// switched on and off.
TEST(JsonOutput, EveryLiveDocumentFollowsTheSchema) {
    std::string outFile = tempPath("schema");
    std::remove(outFile.c_str()); // the tool refuses to replace a file without --force
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--json", "--lint", "--compile-out", outFile}, {"--json"}}) {
        SCOPED_TRACE(args.size());
        args.insert(args.end(), std::begin(kAllBinaries), std::end(kAllBinaries));
        ToolRun run = runTool(args);
        std::remove(outFile.c_str());
        EXPECT_EQ(run.status, 1); // some are rejected
        std::vector<Json> docs = parseDocuments(run.out);
        ASSERT_EQ(docs.size(), std::size(kAllBinaries));
        for (size_t i = 0; i < docs.size(); ++i) {
            EXPECT_EQ(docs[i]["file"], kAllBinaries[i]);
            if (docs[i].contains("compileOut")) {
                EXPECT_TRUE(docs[i]["compileOut"]["readsBack"].get<bool>()) << kAllBinaries[i];
            }
        }
        ToolRun check = validateText(run.out);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
}

// Against each test build of the library whose rule differs, every binary
// still gives a document of the schema; some of them say where the library
// and the tool's reading differ, and only those make the status 1.
TEST(JsonOutput, DisagreementsFollowTheSchema) {
    for (const char *variant :
         {"stack-crlf", "signature-blanks", "exe-info-first-bit-dropped", "vpu-margin-wider",
          "binary-versions-swapped", "signature-tail-reversed"}) {
        SCOPED_TRACE(variant);
        RunOptions options;
        options.exe = std::string(CI_INSPECT_VARIANTS_DIR) + "/ci-inspect-" + variant;
        std::vector<std::string> args{"--json", "--lint"};
        args.insert(args.end(), std::begin(kAllBinaries), std::end(kAllBinaries));
        ToolRun run = runTool(args, options);
        std::vector<Json> docs = parseDocuments(run.out);
        ASSERT_EQ(docs.size(), std::size(kAllBinaries)) << run.err;
        ToolRun check = validateText(run.out);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        size_t disagreeing = 0;
        for (const Json &doc : docs) {
            if (!doc.contains("disagreements"))
                continue;
            ++disagreeing;
            for (const Json &disagreement : doc["disagreements"])
                EXPECT_NE(disagreement["library"], disagreement["tool"]) << doc["file"];
            EXPECT_NE(
                run.err.find(doc["file"].get<std::string>() + ": the library's answers differ"),
                std::string::npos)
                << run.err;
        }
        EXPECT_GT(disagreeing, 0u);
        EXPECT_EQ(run.status, 1);
    }
    // The shipped library and the tool agree on every binary.
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), std::begin(kAllBinaries), std::end(kAllBinaries));
    for (const Json &doc : parseDocuments(runTool(args).out))
        EXPECT_FALSE(doc.contains("disagreements")) << doc["file"];
}

// The schema is strict: a document of the tool with one member renamed,
// dropped, of another type or out of its set of values is refused. Each
// edit is made on a real document, one line each.
TEST(JsonOutput, TheSchemaRefusesADocumentThatDiffers) {
    struct Edit {
        const char *what;
        const char *file;
        void (*apply)(Json &doc);
    };
    const Edit edits[] = {
        {"a renamed member", "kernel_basic.elf",
         [](Json &doc) {
             doc["binary_version"] = doc["binaryVersion"];
             doc.erase("binaryVersion");
         }},
        {"a renamed inner member", "kernel_basic.elf",
         [](Json &doc) {
             Json &image = doc["images"];
             image["constantPool"] = image["constPool"];
             image.erase("constPool");
         }},
        {"a dropped member", "kernel_basic.elf",
         [](Json &doc) { doc["functions"][0]["arguments"][0].erase("token"); }},
        {"an accepted binary without its sizes", "kernel_basic.elf",
         [](Json &doc) { doc.erase("localSize"); }},
        {"an accepted binary with a rejection", "kernel_basic.elf",
         [](Json &doc) { doc["rejection"] = ""; }},
        {"a rejected binary with a reserved stack size", "inspect_stack_crlf.elf",
         [](Json &doc) { doc["stacks"]["vcu"]["size"] = 384; }},
        {"a type word as a number", "kernel_basic.elf",
         [](Json &doc) { doc["functions"][0]["arguments"][0]["type"] = 0x821; }},
        {"a flag word in upper case", "kernel_basic.elf",
         [](Json &doc) { doc["exeInfo"]["flags"] = "0X16"; }},
        {"an unknown bit name", "kernel_basic.elf",
         [](Json &doc) { doc["exeInfo"]["bits"].push_back("CI_EXFB_HAS_DMA"); }},
        {"an unknown lint kind", "inspect_stack_crlf.elf",
         [](Json &doc) { doc["lint"][0]["kind"] = "stack-crlf"; }},
        {"a byte excerpt in upper case", "inspect_stack_crlf.elf",
         [](Json &doc) { doc["lint"][0]["bytes"] = "0D"; }},
        {"a warning with an offset but no bytes", "inspect_stack_crlf.elf",
         [](Json &doc) { doc["lint"][0].erase("bytes"); }},
        {"a binary version out of range", "kernel_basic.elf",
         [](Json &doc) { doc["binaryVersion"] = 3; }},
        {"a stack value above the largest", "kernel_basic.elf",
         [](Json &doc) { doc["stacks"]["spu"]["value"] = 2147483648u; }},
        {"a disagreement on an argument without its index", "kernel_basic.elf",
         [](Json &doc) {
             doc["disagreements"] = Json::array({Json{{"what", "argument"},
                                                      {"library", "0x480"},
                                                      {"tool", "0x400"},
                                                      {"message", "argument 1"}}});
         }},
        {"a disagreement on acceptance given as numbers", "kernel_basic.elf",
         [](Json &doc) {
             doc["disagreements"] = Json::array(
                 {Json{{"what", "accepted"}, {"library", 1}, {"tool", 0}, {"message", "x"}}});
         }},
    };
    ToolRun run = runTool({"--json", "--lint", "kernel_basic.elf", "inspect_stack_crlf.elf"});
    std::map<std::string, Json> originals;
    for (const Json &doc : parseDocuments(run.out))
        originals[doc["file"]] = doc;
    ASSERT_EQ(originals.size(), 2u) << run.out << run.err;
    // Unchanged, both documents pass.
    std::string text;
    for (const auto &entry : originals)
        text += entry.second.dump() + "\n";
    ToolRun check = validateText(text);
    ASSERT_EQ(check.status, 0) << check.out << check.err;

    text.clear();
    for (const Edit &edit : edits) {
        Json doc = originals.at(edit.file);
        edit.apply(doc);
        text += doc.dump() + "\n";
    }
    check = validateText(text);
    EXPECT_EQ(check.status, 1) << check.err;
    for (size_t i = 0; i < std::size(edits); ++i)
        EXPECT_NE(check.out.find("DOC:" + std::to_string(i + 1) + ": "), std::string::npos)
            << edits[i].what << "\n"
            << check.out;
}

// ------------------------------------------------------------ lint warnings

TEST(Lint, EachWarningHasBinariesThatTriggerItAndOnesThatDoNot) {
    const std::map<std::string, std::set<std::string>> expected{
        {"stack-text",
         {"inspect_stack_crlf.elf", "inspect_stack_sign_blank.elf", "inspect_stack_missing.elf"}},
        {"stack-missing", {"inspect_stack_missing.elf"}},
        {"arg-token", {"inspect_args.elf", "kernel_no_attributes.elf", "kernel_basic64.elf"}},
        {"attr-standard-layout",
         {"inspect_std_attrs.elf", "kernel_basic.elf", "kernel_basic64.elf"}},
        {"no-attributes", {"inspect_std_attrs.elf", "kernel_no_attributes.elf"}},
        {"attr-cut-off", {"inspect_attr_cut.elf"}},
        {"no-bytes", {"inspect_nobits.elf"}},
    };
    std::vector<std::string> args{"--json", "--lint"};
    args.insert(args.end(), std::begin(kAllBinaries), std::end(kAllBinaries));
    ToolRun run = runTool(args);
    std::map<std::string, std::set<std::string>> found;
    for (const Json &doc : parseDocuments(run.out))
        for (const Json &warning : doc["lint"])
            found[warning["kind"]].insert(doc["file"]);
    EXPECT_EQ(found, expected);
}

TEST(Lint, StrictFailsOnlyWhenThereIsAWarning) {
    EXPECT_EQ(runTool({"--lint", "--strict", "inspect_clean.elf", "inspect_sample.elf"}).status, 0);
    EXPECT_EQ(runTool({"--lint", "--strict", "inspect_clean.elf", "kernel_basic.elf"}).status, 1);
    // Without --strict, warnings alone leave the status at 0.
    EXPECT_EQ(runTool({"--lint", "inspect_clean.elf", "kernel_basic.elf"}).status, 0);
}

// Damaged and unusual sections, in images made by the test ELF builder:
// the tool's own readings of them must stay inside the bytes (the ASan build
// runs the tool instrumented) and draw the warnings they deserve.
struct DamagedCase {
    const char *name;
    std::vector<std::string> empty; // sections of size 0
    std::vector<std::pair<std::string, uint64_t>> nobits;
    ci_test::Bytes attributes; // .riscv.attributes, when not empty
    bool accepted;
    std::set<std::string> kinds;
};

const DamagedCase kDamaged[] = {
    // Sub-section lengths count from the length field to the section's end.
    // 'A', then a sub-section length past the end: not the standard layout,
    // and the walk keeps nothing.
    {"length_past_end",
     {},
     {},
     {'A', 0xff, 0xff, 0xff, 0xff, 'r', 'v', 0, 1},
     true,
     {"no-attributes"}},
    // 'A' and a vendor name without its NUL: not the standard layout.
    {"vendor_without_nul", {}, {}, {'A', 8, 0, 0, 0, 'r', 'i', 's', 'c'}, true, {"no-attributes"}},
    // A file sub-sub-section whose length (2) cannot hold its own header.
    {"inner_length_too_small",
     {},
     {},
     {'A', 12, 0, 0, 0, 'r', 'v', 0, 1, 2, 0, 0, 0},
     true,
     {"attr-standard-layout", "no-attributes"}},
    // A section-scope sub-sub-section: indexes 1 and 2 before the attributes.
    // The walk happens to meet 116 = 1 where it stands.
    {"section_scope",
     {},
     {},
     {'A', 17, 0, 0, 0, 'r', 'v', 0, 2, 10, 0, 0, 0, 1, 2, 0, 116, 1},
     true,
     {"attr-standard-layout"}},
    // A standard string attribute cut off by the end.
    {"string_cut_off",
     {},
     {},
     {'A', 14, 0, 0, 0, 'r', 'v', 0, 1, 7, 0, 0, 0, 5, 'r'},
     true,
     {"attr-standard-layout", "no-attributes"}},
    // Twelve continuation bytes: a ULEB128 number that never ends in the
    // ten bytes the walk reads, then the section's end.
    {"endless_number",
     {},
     {},
     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     true,
     {"no-attributes"}},
    // Only the format-version byte.
    {"lone_format_byte", {}, {}, {'A'}, true, {"no-attributes"}},
    // An empty attribute section and an empty stack-size text.
    {"empty_sections",
     {".riscv.attributes", ".tarn.stack.vpu"},
     {},
     {},
     false,
     {"no-attributes", "stack-text"}},
    // Stack-size text and kernel info with a size but no bytes.
    {"nobits_texts",
     {},
     {{".tarn.stack.vcu", 4}, {".tarn.kernel.info", 8}},
     {116, 1},
     false,
     {"no-bytes"}},
};

ci_test::Bytes damagedImage(const DamagedCase &c) {
    auto has = [](const auto &list, const std::string &name) {
        for (const auto &entry : list)
            if (entry == name)
                return true;
        return false;
    };
    std::vector<std::string> nobitsNames;
    for (const auto &entry : c.nobits)
        nobitsNames.push_back(entry.first);
    ci_test::ElfBuilder builder;
    const std::pair<const char *, const char *> texts[] = {{".tarn.stack.rv", "1000\n"},
                                                           {".tarn.stack.vcu", "256\n"},
                                                           {".tarn.stack.vpu", "128\n"},
                                                           {".tarn.kernel.info", "u32\n"}};
    for (const auto &text : texts) {
        if (has(c.empty, text.first))
            builder.section(text.first, std::string());
        else if (!has(nobitsNames, text.first))
            builder.section(text.first, text.second);
    }
    for (const auto &entry : c.nobits)
        builder.nobits(entry.first, entry.second);
    if (!c.attributes.empty() || has(c.empty, ".riscv.attributes"))
        builder.typed(".riscv.attributes", 0x70000003, c.attributes);
    builder.section(".text", ci_test::Bytes{0x67, 0x80, 0x00, 0x00});
    return builder.build();
}

TEST(Lint, DamagedSectionsAreReadWithinTheirBytes) {
    std::string documents;
    for (const DamagedCase &c : kDamaged) {
        SCOPED_TRACE(c.name);
        std::string path = tempPath(c.name);
        ci_test::Bytes image = damagedImage(c);
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), file), image.size());
        std::fclose(file);
        ToolRun run = runTool({"--json", "--lint", path});
        ToolRun text = runTool({"--lint", path});
        std::remove(path.c_str());
        EXPECT_EQ(run.status, c.accepted ? 0 : 1) << run.err;
        EXPECT_EQ(text.status, run.status);
        std::vector<Json> docs = parseDocuments(run.out);
        ASSERT_EQ(docs.size(), 1u) << run.out << run.err;
        documents += run.out;
        EXPECT_EQ(docs[0]["accepted"], c.accepted);
        std::set<std::string> kinds;
        for (const Json &warning : docs[0]["lint"])
            kinds.insert(warning["kind"]);
        EXPECT_EQ(kinds, c.kinds) << run.out;
    }
    ToolRun check = validateText(documents);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// ------------------------------------------------------------ compile outputs

// Bytes of a serialized list of one compile output holding one function with
// `args` arguments.
uint32_t serializedSize(uint32_t args) {
    return 9 + 13 + 21 + 21 + 9 + 21 + 9 + (args ? 5 + 8 * args : 1) + 13 * args;
}

TEST(CompileOut, TheFileReadsBackThroughTheLibrary) {
    const char *const binaries[] = {"kernel_basic.elf", "inspect_clean.elf", "inspect_nobits.elf",
                                    "inspect_args.elf"};
    std::string outFile = tempPath("lists");
    std::remove(outFile.c_str());
    std::vector<std::string> args{"--json", "--compile-out", outFile};
    args.insert(args.end(), std::begin(binaries), std::end(binaries));
    ToolRun run = runTool(args);
    EXPECT_EQ(run.status, 1); // inspect_nobits is rejected and has no list
    std::vector<Json> docs = parseDocuments(run.out);
    ASSERT_EQ(docs.size(), 4u);

    std::vector<std::vector<uint64_t>> words;
    uint32_t total = 0;
    for (const Json &doc : docs) {
        if (!doc["accepted"].get<bool>()) {
            EXPECT_FALSE(doc.contains("compileOut"));
            continue;
        }
        std::vector<uint64_t> function;
        for (const Json &argument : doc["functions"][0]["arguments"])
            function.push_back(std::stoull(argument["type"].get<std::string>(), nullptr, 16));
        EXPECT_EQ(doc["compileOut"]["bytes"], serializedSize(function.size())) << doc["file"];
        total += serializedSize(function.size());
        words.push_back(function);
    }
    ASSERT_EQ(words.size(), 3u);

    std::string bytes = readAll(outFile);
    std::remove(outFile.c_str());
    ASSERT_EQ(bytes.size(), total);
    // A runtime reads its cache back: one walk per list, through one stream.
    CiReadWriteStream *stream =
        ciCreateReadStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(stream, nullptr);
    int mark = 0;
    for (const std::vector<uint64_t> &function : words) {
        CiCompileOutList *list = static_cast<CiCompileOutList *>(std::calloc(1, sizeof *list));
        ASSERT_EQ(ciSerializeCompileOutList(stream, &mark, list), serializedSize(function.size()));
        ASSERT_EQ(list->count, 1u);
        const CiCompileOut *compileOut = list->items[0];
        EXPECT_EQ(compileOut->userData, &mark);
        ASSERT_NE(compileOut->funcs, nullptr);
        ASSERT_EQ(compileOut->funcs->count, 1u);
        const CiFuncOut &func = compileOut->funcs->items[0];
        EXPECT_EQ(std::vector<uint64_t>(func.argTypes, func.argTypes + func.argCount), function);
        ciFreeCompileOutList(&list);
    }
    ciFreeReadWriteStream(stream);
}

TEST(CompileOut, NoAcceptedBinaryWritesAnEmptyFile) {
    std::string outFile = tempPath("none");
    std::remove(outFile.c_str());
    ToolRun run = runTool({"--compile-out", outFile, "inspect_nobits.elf"});
    EXPECT_EQ(run.status, 1);
    struct stat info;
    ASSERT_EQ(stat(outFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    std::remove(outFile.c_str());
    EXPECT_NE(run.out.find("compile outputs: 0 lists, 0 bytes written to " + outFile +
                           "; read back from the file: identical\n"),
              std::string::npos)
        << run.out;
}

// ------------------------------------------------------------ environment

// A directory of its own for a test's files, removed with it.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ci-inspect-dir-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        path = mkdtemp(buffer.data()) ? buffer.data() : "";
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    // The names in it, sorted.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(path))
            found.insert(entry.path().filename().string());
        return found;
    }
};

std::string fixture(const char *name) {
    return readAll(std::string(CI_FIXTURE_DIR) + "/" + name);
}

TEST(Environment, VersionNamesTheProjectVersion) {
    ToolRun run = runTool({"--version"});
    EXPECT_EQ(run.status, 0);
    const std::string version = CI_PROJECT_VERSION;
    EXPECT_EQ(run.out, "ci-inspect " + version + "\ninspection library " + version +
                           "\nbuilt with compiler library " + version + "\n");
    EXPECT_EQ(run.err, "");
}

TEST(Environment, WithoutTheServiceTheToolStopsWithStatus2) {
    RunOptions options;
    options.exe = CI_INSPECT_NO_SERVICE_EXE;
    ToolRun run = runTool({"kernel_basic.elf"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("ci-inspect: cannot load the device ELF service "
                            "libtarn_rul_30_tarn_elf.zud.so: ",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(lines(run.err).size(), 1u);
    // Help needs no service; LD_LIBRARY_PATH is the other way to the service.
    EXPECT_EQ(runTool({"--help"}, options).status, 0);
    options.libraryPath = CI_SERVICE_DIR;
    run = runTool({"kernel_basic.elf"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, runTool({"kernel_basic.elf"}).out);
}

// Paths that no user, root included, can read as a file: one that open()
// refuses (a regular file taken as a directory), and one that opens but
// whose read() fails (offset 0 of the tool's own memory is never mapped).
// Each is a file error with the C library's reason, and the next file is
// still inspected.
TEST(Environment, AnUnreadableFileIsAFileError) {
    const std::pair<const char *, const char *> cases[] = {
        {"kernel_basic.elf/x", "Not a directory"},
        {"/proc/self/mem", "Input/output error"},
    };
    const std::string basic = runTool({"kernel_basic.elf"}).out;
    ASSERT_FALSE(basic.empty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        ToolRun run = runTool({c.first, "kernel_basic.elf"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("ci-inspect: ") + c.first + ": " + c.second + "\n");
        EXPECT_EQ(run.out, basic);
    }
}

// "-" is standard input, read as a file is; from a pipe as well.
TEST(Environment, DashReadsStandardInput) {
    const std::string basic = runTool({"kernel_basic.elf"}).out;
    ASSERT_FALSE(basic.empty());
    const std::string expected = replaceAll(basic, "kernel_basic.elf:", "-:");
    RunOptions options;
    options.stdinPath = "kernel_basic.elf";
    ToolRun run = runTool({"-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    if (std::string(CI_INSPECT_EMULATOR).empty()) {
        run = runProcess(
            {"/bin/sh", "-c", std::string("cat kernel_basic.elf | ") + CI_INSPECT_EXE + " -"},
            RunOptions{});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected);
    }
}

// A file that is not a regular file has no size to check beforehand: it is
// read up to a bound and refused past it, as a file error.
TEST(Environment, AnEndlessStreamIsRefusedPastTheBound) {
    struct Case {
        std::vector<std::string> args;
        const char *stdinPath;
        const char *name;
    };
    const Case cases[] = {
        {{"/dev/zero", "kernel_basic.elf"}, nullptr, "/dev/zero"},
        {{"-", "kernel_basic.elf"}, "/dev/zero", "-"},
    };
    const std::string basic = runTool({"kernel_basic.elf"}).out;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.stdinPath = c.stdinPath;
        ToolRun run = runTool(c.args, options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(std::string("ci-inspect: ") + c.name +
                                    ": not a regular file, and more than ",
                                0),
                  0u)
            << run.err;
        EXPECT_EQ(lines(run.err).size(), 1u);
        EXPECT_EQ(run.out, basic);
    }
}

// Every write of standard output is checked, the help and the version's
// too; a report that cannot be written stops the run at once, said once.
TEST(Environment, AFailedWriteOfTheReportIsAnError) {
    const std::vector<std::string> cases[] = {
        {"kernel_basic.elf"},
        {"--json", "kernel_basic.elf"},
        // The files after it are not read: no file error, no library line.
        {"kernel_basic.elf", "inspect_missing.elf", "inspect_stack_crlf.elf"},
        {"--help"},
        {"--version"},
    };
    RunOptions options;
    options.stdoutPath = "/dev/full";
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args.front());
        ToolRun run = runTool(args, options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "ci-inspect: write error: No space left on device\n");
    }
}

// Memory that runs out is said on standard error and is status 2: an input
// within the bound but larger than the memory the tool may take.
TEST(Environment, RunningOutOfMemoryIsStatus2) {
    ScratchDir dir;
    const std::string big = dir / "big.elf";
    ASSERT_EQ(::truncate(writeFile(big, "").c_str(), off_t{1} << 30), 0);
    // An emulator reserves the guest's memory up front, so the limit bounds
    // the emulator and not what the tool allocates: nothing to see.
    if (!std::string(CI_INSPECT_EMULATOR).empty())
        GTEST_SKIP() << "under an emulator the limit is not the tool's";
    RunOptions options;
    options.memoryLimit = rlim_t{512} << 20;
    // A sanitizer reserves more than that: nothing to see either.
    if (runTool({"kernel_basic.elf"}, options).status != 0)
        GTEST_SKIP() << "the tool does not start within 512 MiB of address space here";
    ToolRun run = runTool({"--max-size", "4294967295", "kernel_basic.elf", big}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ci-inspect: out of memory\n");
    EXPECT_EQ(run.out, runTool({"kernel_basic.elf"}).out);
}

// Every input's descriptor is closed, also when the input is refused after
// it was opened (a directory, a file that grew while it was read): with
// room for fewer descriptors than there are such inputs, the last file is
// still read.
TEST(Environment, RefusedInputsCloseTheirDescriptors) {
    std::vector<std::string> args;
    for (int i = 0; i < 100; ++i) {
        args.push_back("inspect_dir");
        args.push_back("/proc/version");
    }
    args.push_back("kernel_basic.elf");
    RunOptions options;
    options.openFileLimit = 64; // room for an emulator's own descriptors too
    // A memory checker keeps descriptors of its own above the limit and
    // refuses to lower it: the tool cannot be started so (status 127).
    if (runTool({"kernel_basic.elf"}, options).status == 127)
        GTEST_SKIP() << "no process starts under a limit of 64 descriptors here";
    ToolRun run = runTool(args, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, runTool({"kernel_basic.elf"}).out) << run.err;
    EXPECT_EQ(run.err.find("Too many open files"), std::string::npos) << run.err;
}

// Each inspection holds standard error in a file of its own and gives back
// every descriptor it took: with room for fewer descriptors than binaries,
// the library's line of the last is still held and escaped as the first's.
TEST(Environment, EachInspectionReleasesTheDescriptorsItHolds) {
    std::vector<std::string> args(100, "inspect_stack_crlf.elf");
    RunOptions options;
    options.openFileLimit = 64;
    if (runTool({"kernel_basic.elf"}, options).status == 127)
        GTEST_SKIP() << "no process starts under a limit of 64 descriptors here";
    ToolRun run = runTool(args, options);
    EXPECT_EQ(run.status, 1);
    std::string expected;
    for (size_t i = 0; i < args.size(); ++i)
        expected += "[C+I Error] SPU stack size : 1000\\r is not a decimal integer\n";
    EXPECT_EQ(run.err, expected);
}

// ------------------------------------------------------------ hostile text

struct HostileName {
    const char *what;
    std::string name;
    std::string text; // as text output and the tool's messages show it
    std::string json; // the "file" member
};

const HostileName kHostileNames[] = {
    {"a forged line and a terminal sequence", "x\nforged.elf: accepted\x1b[1m",
     "x\\nforged.elf: accepted\\x1b[1m", "x\nforged.elf: accepted\x1b[1m"},
    {"a carriage return", "cr\rover.elf", "cr\\rover.elf", "cr\rover.elf"},
    {"invalid UTF-8", "bad\xff\xfe.elf", "bad\\xff\\xfe.elf", "bad\xef\xbf\xbd\xef\xbf\xbd.elf"},
    {"a backslash", "back\\slash.elf", "back\\\\slash.elf", "back\\slash.elf"},
    {"a C1 control sequence",
     "csi\xc2\x9b"
     "2J.elf",
     "csi\\xc2\\x9b2J.elf",
     "csi\xc2\x9b"
     "2J.elf"},
    {"a line separator", "sep\xe2\x80\xa8line.elf", "sep\\xe2\\x80\\xa8line.elf",
     "sep\xe2\x80\xa8line.elf"},
    {"printable UTF-8, kept", "caf\xc3\xa9.elf", "caf\xc3\xa9.elf", "caf\xc3\xa9.elf"},
};

// Each hostile name gives exactly the output of a plain name with the name
// in its escaped form: no line more, none less, no byte of it raw.
TEST(HostileText, FileNamesCannotForgeALineOrReachTheTerminal) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string binary = fixture("kernel_basic.elf");
    writeFile(dir / "plain.elf", binary);
    RunOptions options;
    options.cwd = dir.path;
    const std::string plain = runTool({"--lint", "plain.elf"}, options).out;
    ASSERT_NE(plain.find("plain.elf: warning: "), std::string::npos) << plain;
    for (const HostileName &c : kHostileNames) {
        SCOPED_TRACE(c.what);
        writeFile(dir / c.name, binary);
        ToolRun run = runTool({"--lint", c.name}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, replaceAll(plain, "plain.elf", c.text));
        // The tool's own messages: a file error, an option, the output file.
        run = runTool({c.name + ".missing"}, options);
        EXPECT_EQ(run.err, "ci-inspect: " + c.text + ".missing: No such file or directory\n");
        run = runTool({"--" + c.name}, options);
        EXPECT_EQ(lines(run.err).at(0), "ci-inspect: unknown option '--" + c.text + "'");
        run = runTool({"--max-size=" + c.name, "plain.elf"}, options);
        EXPECT_EQ(lines(run.err).at(0), "ci-inspect: option '--max-size' takes a decimal number "
                                        "of bytes up to 4294967295, not '" +
                                            c.text + "'");
        run = runTool({"--compile-out", c.name + ".out", c.name}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(" bytes written to " + c.text +
                               ".out; read back from the file: "
                               "identical\n"),
                  std::string::npos)
            << run.out;
        run = runTool({"--compile-out", c.name, c.name}, options);
        EXPECT_EQ(lines(run.err).at(0),
                  "ci-inspect: the output " + c.text + " is the input " + c.text);
        // JSON: the name as valid UTF-8, each invalid byte as U+FFFD.
        run = runTool({"--json", c.name}, options);
        std::vector<Json> docs = parseDocuments(run.out);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(docs[0]["file"], c.json);
        ::unlink((dir / c.name).c_str());
        ::unlink((dir / (c.name + ".out")).c_str());
    }
}

// Texts of a binary with bytes that would end a line or start a sequence:
// each is shown escaped on its own line.
TEST(HostileText, BinaryTextsCannotForgeALine) {
    ScratchDir dir;
    const ci_test::Bytes image = ci_test::hostileTextsBinary();
    writeFile(dir / "texts.elf", std::string(image.begin(), image.end()));
    RunOptions options;
    options.cwd = dir.path;
    ToolRun run = runTool({"--lint", "texts.elf"}, options);
    EXPECT_EQ(run.status, 1) << run.err; // the stack texts are refused
    // Every line is the report's: its first, an indented one, or a warning
    // of the file.
    for (const std::string &line : lines(run.out)) {
        EXPECT_TRUE(line.rfind("texts.elf: ", 0) == 0 || line.rfind("  ", 0) == 0) << line;
        EXPECT_EQ(line.find_first_of("\x1b\r\x07\xff"), std::string::npos) << line;
    }
    // The compiler library's own line, which quotes the refused stack text
    // (less its final line feed), is one escaped line too.
    EXPECT_EQ(run.err,
              "[C+I Error] SPU stack size : 1000\\x1b]0;title\\x07 is not a decimal integer\n");
    run = runTool({"--json", "texts.elf"}, options);
    std::vector<Json> docs = parseDocuments(run.out);
    ASSERT_EQ(docs.size(), 1u);
    const Json &doc = docs[0];
    const std::string text = runTool({"texts.elf"}, options).out;
    ci_test::expectHostileTextsShown(text, doc);
}

// The library's line is held whole however long the text it quotes: a
// stack-size text of 70000 bytes, more than one read of the held file.
TEST(HostileText, ALongLibraryLineIsWrittenWhole) {
    ScratchDir dir;
    const std::string text = std::string(70000, '7') + "x\tz";
    ci_test::ElfBuilder builder;
    builder.section(".tarn.stack.rv", text + "\n")
        .section(".tarn.stack.vcu", "256\n")
        .section(".tarn.stack.vpu", "128\n")
        .section(".tarn.kernel.info", "u32\n")
        .section(".text", ci_test::Bytes{0x67, 0x80, 0x00, 0x00});
    const ci_test::Bytes image = builder.build();
    writeFile(dir / "long.elf", std::string(image.begin(), image.end()));
    ToolRun run = runTool({dir / "long.elf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "[C+I Error] SPU stack size : " + std::string(70000, '7') +
                           "x\\tz is not a decimal integer\n");
}

// ------------------------------------------------------------ the output file

struct OutputFixture {
    ScratchDir dir;
    std::string binary = fixture("kernel_basic.elf");
    RunOptions options;
    OutputFixture() {
        options.cwd = dir.path;
        writeFile(dir / "a.elf", binary);
        writeFile(dir / "b.elf", fixture("inspect_clean.elf"));
    }
    std::string read(const char *name) const { return readAll(dir / name); }
};

// An output that is an input, however named, or that exists, is a usage
// error before anything is read or written: every file stays as it was,
// and nothing is left beside them.
TEST(OutputFile, AnInputOrAnExistingFileIsNeverReplaced) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {"the input itself",
         {"--compile-out", "a.elf", "a.elf"},
         "ci-inspect: the output a.elf is the input a.elf\n"},
        {"the input itself, with --force",
         {"--force", "--compile-out", "a.elf", "b.elf", "a.elf"},
         "ci-inspect: the output a.elf is the input a.elf\n"},
        {"the input spelled otherwise",
         {"--force", "--compile-out", "./a.elf", "sub/../a.elf"},
         "ci-inspect: the output ./a.elf is the input sub/../a.elf\n"},
        {"a symbolic link to the input",
         {"--force", "--compile-out", "link.elf", "a.elf"},
         "ci-inspect: the output link.elf is the input a.elf\n"},
        {"the input through a symbolic link",
         {"--force", "--compile-out", "a.elf", "link.elf"},
         "ci-inspect: the output a.elf is the input link.elf\n"},
        {"a hard link to the input",
         {"--force", "--compile-out", "hard.elf", "a.elf"},
         "ci-inspect: the output hard.elf is the input a.elf\n"},
        {"standard input",
         {"--force", "--compile-out", "a.elf", "-"},
         "ci-inspect: the output a.elf is the input on standard input\n"},
        {"an existing file (a glob's first binary)",
         {"--compile-out", "a.elf", "b.elf"},
         "ci-inspect: the output a.elf exists ('--force' replaces it)\n"},
        {"a directory",
         {"--force", "--compile-out", "sub", "b.elf"},
         "ci-inspect: the output sub is not a regular file\n"},
        {"a named pipe",
         {"--force", "--compile-out", "pipe", "b.elf"},
         "ci-inspect: the output pipe is not a regular file\n"},
        {"a link to nothing",
         {"--force", "--compile-out", "dangling", "b.elf"},
         "ci-inspect: the output dangling is a symbolic link to nothing\n"},
        {"a path through a regular file",
         {"--compile-out", "b.elf/cache.bin", "b.elf"},
         "ci-inspect: the output b.elf/cache.bin: Not a directory\n"},
    };
    OutputFixture f;
    ASSERT_EQ(::mkdir((f.dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("a.elf", (f.dir / "link.elf").c_str()), 0);
    ASSERT_EQ(::link((f.dir / "a.elf").c_str(), (f.dir / "hard.elf").c_str()), 0);
    ASSERT_EQ(::mkfifo((f.dir / "pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere", (f.dir / "dangling").c_str()), 0);
    const std::set<std::string> names = f.dir.names();
    f.options.stdinPath = "a.elf";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = runTool(c.args, f.options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lines(run.err).at(0) + "\n", c.message) << run.err;
        EXPECT_EQ(f.read("a.elf"), f.binary);
        EXPECT_EQ(f.dir.names(), names);
    }
}

// With --force an existing file is replaced by a complete file that reads
// back, keeping its permissions; a new file gets the usual ones.
TEST(OutputFile, ForceReplacesAnExistingFileWhole) {
    OutputFixture f;
    writeFile(f.dir / "cache.bin", "old contents");
    ASSERT_EQ(::chmod((f.dir / "cache.bin").c_str(), 0640), 0);
    ToolRun run = runTool({"--json", "--force", "--compile-out", "cache.bin", "a.elf"}, f.options);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Json> docs = parseDocuments(run.out);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(f.read("cache.bin").size(), docs[0]["compileOut"]["bytes"].get<size_t>());
    struct stat info;
    ASSERT_EQ(::stat((f.dir / "cache.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Through a symbolic link the file it names is replaced, the link kept.
    ASSERT_EQ(::symlink("cache.bin", (f.dir / "cache.link").c_str()), 0);
    writeFile(f.dir / "cache.bin", "old contents");
    run = runTool({"--force", "--compile-out", "cache.link", "a.elf"}, f.options);
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat link;
    ASSERT_EQ(::lstat((f.dir / "cache.link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(f.read("cache.bin").size(), docs[0]["compileOut"]["bytes"].get<size_t>());
    ASSERT_EQ(::stat((f.dir / "cache.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A new file: what creation under the umask gives.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    run = runTool({"--compile-out", "new.bin", "a.elf"}, f.options);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(::stat((f.dir / "new.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(f.dir.names(),
              (std::set<std::string>{"a.elf", "b.elf", "cache.bin", "cache.link", "new.bin"}));
}

// A new output gets what creation under the tool's umask gives, whatever
// the umask.
TEST(OutputFile, ANewFileTakesTheModeOfTheUmask) {
    const std::pair<int, mode_t> cases[] = {{0077, 0600}, {0002, 0664}, {0027, 0640}};
    OutputFixture f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        f.options.umask = c.first;
        const std::string name = "new" + std::to_string(c.first) + ".bin";
        ToolRun run = runTool({"--compile-out", name, "a.elf"}, f.options);
        EXPECT_EQ(run.status, 0) << run.err;
        struct stat info;
        ASSERT_EQ(::stat((f.dir / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.second);
    }
}

// A write that fails (the file size limit standing for a full disk, a
// directory that does not exist) leaves the old file as it was and no
// temporary file beside it.
TEST(OutputFile, AFailedWriteLeavesTheOldFile) {
    OutputFixture f;
    writeFile(f.dir / "cache.bin", "old contents");
    const std::set<std::string> names = f.dir.names();
    f.options.fileSizeLimit = 64;       // a compile output is larger
    f.options.stdoutPath = "/dev/null"; // the report is not limited
    ToolRun run = runTool({"--force", "--compile-out", "cache.bin", "a.elf"}, f.options);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("ci-inspect: cache.bin: File too large\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(f.read("cache.bin"), "old contents");
    EXPECT_EQ(f.dir.names(), names);
    f.options.fileSizeLimit = RLIM_INFINITY;
    f.options.stdoutPath = nullptr;
    run = runTool({"--compile-out", "missing/cache.bin", "a.elf"}, f.options);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("ci-inspect: missing/cache.bin: No such file or directory\n"),
              std::string::npos)
        << run.err;
}

// ------------------------------------------------------------ input bounds

// A regular file is refused by its size before it is read: a sparse file
// of 4095 MiB costs nothing to refuse.
TEST(InputBound, ARegularFileOverTheBoundIsRefusedBeforeItIsRead) {
    ScratchDir dir;
    const std::string big = dir / "big.elf";
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{4095} << 20), 0);
    ::close(fd);
    const std::string basic = runTool({"kernel_basic.elf"}).out;
    ToolRun run = runTool({big, "kernel_basic.elf"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ci-inspect: " + big +
                           ": 4293918720 bytes, more than the bound of 268435456 bytes "
                           "(--max-size)\n");
    EXPECT_EQ(run.out, basic); // the next file is still inspected
    // Past the largest bound: 4 GiB, refused by its size whatever the bound.
    ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 32), 0);
    run = runTool({"--max-size", "4294967295", big});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ci-inspect: " + big +
                           ": 4294967296 bytes, more than the bound of 4294967295 bytes "
                           "(--max-size)\n");
}

// A bound met exactly is read; one byte less refuses the input: a regular
// file, standard input redirected from it, and a pipe.
TEST(InputBound, TheBoundMetExactlyIsRead) {
    const std::string size = std::to_string(fixture("kernel_basic.elf").size());
    const std::string less = std::to_string(fixture("kernel_basic.elf").size() - 1);
    RunOptions redirected;
    redirected.stdinPath = "kernel_basic.elf";
    EXPECT_EQ(runTool({"--max-size", size, "kernel_basic.elf"}).status, 0);
    EXPECT_EQ(runTool({"--max-size=" + size, "-"}, redirected).status, 0);
    ToolRun run = runTool({"--max-size", less, "kernel_basic.elf"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ci-inspect: kernel_basic.elf: " + size + " bytes, more than the bound of " +
                           less + " bytes (--max-size)\n");
    run = runTool({"--max-size", less, "-"}, redirected);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ci-inspect: -: " + size + " bytes, more than the bound of " + less +
                           " bytes (--max-size)\n");
    if (!std::string(CI_INSPECT_EMULATOR).empty())
        return;
    for (const std::string &bound : {size, less}) {
        run = runProcess({"/bin/sh", "-c",
                          std::string("cat kernel_basic.elf | ") + CI_INSPECT_EXE + " --max-size " +
                              bound + " -"},
                         RunOptions{});
        EXPECT_EQ(run.status, bound == size ? 0 : 2) << run.err;
        if (bound == less) {
            EXPECT_EQ(run.err, "ci-inspect: -: not a regular file, and more than the bound of " +
                                   less + " bytes (--max-size)\n");
        }
    }
}

// Standard input that a caller has read from already is the rest of it:
// its size, its bound and its bytes are those from where it stands.
TEST(InputBound, StandardInputIsReadFromWhereItStands) {
    ScratchDir dir;
    const std::string basic = fixture("kernel_basic.elf");
    const std::string path = dir / "after.bin";
    writeFile(path, std::string(100, 'x') + basic);
    RunOptions options;
    options.stdinPath = path.c_str();
    options.stdinOffset = 100;
    const std::string size = std::to_string(basic.size());
    const std::string less = std::to_string(basic.size() - 1);
    ToolRun run = runTool({"--max-size", size, "-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, replaceAll(runTool({"kernel_basic.elf"}).out, "kernel_basic.elf:", "-:"));
    run = runTool({"--max-size", less, "-"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ci-inspect: -: " + size + " bytes, more than the bound of " + less +
                           " bytes (--max-size)\n");
}

// Standard input from a pipe is read as it comes, in as many reads as it
// takes: nothing more, nothing less. An empty one is an empty binary; one
// of several growth steps is the binary whole (its kept copy says how many
// bytes), read at the bound met exactly and refused one byte under it.
TEST(InputBound, APipeIsReadWholeInAsManyReadsAsItTakes) {
    const std::string basic = fixture("kernel_basic.elf");
    const std::string padded = basic + std::string(200000, '\0');
    ScratchDir dir;
    const std::string file = writeFile(dir / "padded.elf", padded);
    const std::string report = replaceAll(runTool({file}).out, file + ":", "-:");
    ASSERT_NE(report.find("kept binary: " + std::to_string(padded.size()) + " bytes"),
              std::string::npos)
        << report;

    RunOptions options;
    const std::string empty;
    options.stdinBytes = &empty;
    ToolRun run = runTool({"-"}, options);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(lines(run.out).at(0), "-: rejected by the library: the binary is empty");
    EXPECT_EQ(run.err, "");

    options.stdinBytes = &padded;
    run = runTool({"-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, report);
    const std::string size = std::to_string(padded.size());
    run = runTool({"--max-size", size, "-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, report);
    const std::string less = std::to_string(padded.size() - 1);
    run = runTool({"--max-size", less, "-"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ci-inspect: -: not a regular file, and more than the bound of " + less +
                           " bytes (--max-size)\n");
}

// A named pipe is opened without waiting: without a writer it is refused at
// once; with one it is read as any pipe is.
TEST(InputBound, ANamedPipeWithoutAWriterDoesNotHang) {
    ScratchDir dir;
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    RunOptions options;
    options.timeoutSeconds = 20;
    ToolRun run = runTool({pipe, "kernel_basic.elf"}, options);
    EXPECT_EQ(run.status, 2) << "the tool did not finish";
    EXPECT_EQ(run.err, "ci-inspect: " + pipe + ": a named pipe without a writer\n");
    EXPECT_EQ(run.out, runTool({"kernel_basic.elf"}).out);
    if (!std::string(CI_INSPECT_EMULATOR).empty())
        return;
    // A pipe whose writer holds it from the start (bash's <(...), named
    // /dev/fd/N).
    run = runProcess(
        {"bash", "-c", std::string("exec ") + CI_INSPECT_EXE + " <(cat kernel_basic.elf)"},
        options);
    EXPECT_EQ(run.status, 0) << run.err;
}

// Whether process `pid` waits in a read() of `path` (false once it ended):
// from its current system call and the file of that call's descriptor.
bool waitsInReadOf(pid_t pid, const std::string &path) {
    std::istringstream call(readAll("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    std::string fd;
    if (!(call >> number >> fd) || number != SYS_read)
        return false;
    const std::string link =
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(std::stoll(fd, nullptr, 16));
    std::error_code error;
    return std::filesystem::read_symlink(link, error) == path;
}

bool hasEnded(pid_t pid) {
    std::istringstream stat(readAll("/proc/" + std::to_string(pid) + "/stat"));
    std::string number, name, state;
    return !(stat >> number >> name >> state) || state == "Z";
}

// A named pipe whose writer has written nothing yet is waited on: the first
// read finds it empty, the next waits for the bytes. The test holds the
// writer's end before the tool starts and writes only once the tool waits
// in a read of the pipe, so the empty read happens on every run.
TEST(InputBound, ANamedPipeIsWaitedOnUntilItsWriterWrites) {
    if (!std::string(CI_INSPECT_EMULATOR).empty() || !std::filesystem::exists("/proc/self/syscall"))
        GTEST_SKIP() << "the tool's system calls cannot be seen here";
    ScratchDir dir;
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string basic = fixture("kernel_basic.elf");
    bool waited = false;
    RunOptions options;
    options.whileRunning = [&](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!hasEnded(pid) && !(waited = waitsInReadOf(pid, pipe)) &&
               std::chrono::steady_clock::now() < until)
            sched_yield();
        EXPECT_EQ(::write(writer, basic.data(), basic.size()), static_cast<ssize_t>(basic.size()));
        ::close(writer);
    };
    ToolRun run = runTool({pipe}, options);
    EXPECT_TRUE(waited) << "the tool did not wait in a read of the pipe";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              replaceAll(runTool({"kernel_basic.elf"}).out, "kernel_basic.elf:", pipe + ":"));
}

} // namespace
