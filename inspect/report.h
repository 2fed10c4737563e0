// The facts one inspection gathers: what the compiler library answered, the
// library's own reading of the sections, the lint's warnings and the
// cross-check's disagreements. The ground floor of inspect/: every part
// that reads or renders a report includes this, and this includes none of
// them.
#ifndef CI_INSPECT_REPORT_H
#define CI_INSPECT_REPORT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decode/kernel_plan.h"
#include "decode/signature_tokens.h"
#include "device_elf.h"
#include "refusal.h"
#include "tarn_ci_compiler.hpp"

namespace ci_inspect {

struct Warning {
    std::string kind;     // stable identifier: stack-text, arg-token, ...
    std::string section;  // section name
    bool located = false; // offset/length name bytes of the section
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string bytes; // hex of the bytes named (an excerpt when long)
    std::string message;
};

struct Disagreement {
    // What differs: "accepted", "argumentCount", "argument", "rvStackSize",
    // "vcuStackSize", "vpuStackSize", "localSize", "asyncCopySize", "exeInfo",
    // "binaryVersion".
    std::string what;
    enum Form { kBoolean, kNumber, kHex } form = kNumber; // of the two answers
    bool hasIndex = false;                                // "argument": its index
    uint64_t index = 0;
    uint64_t library = 0; // the library's answer
    uint64_t tool = 0;    // the tool's reading
    std::string message;
};

// A kernel-info token as the decoding layer reads it, with its text.
struct Token {
    ci_compiler::SignatureToken reading; // offsets are in the section
    std::string_view text;               // in the section's bytes, which the report keeps
};

struct ArgumentFacts {
    uint64_t word = 0;
    uint32_t size = 0; // ciGetTySize
    bool hasToken = false;
    std::string token; // the kernel-info token the word came from
};

struct FunctionFacts {
    std::string name;
    std::vector<ArgumentFacts> arguments;
};

struct KernelFacts {
    std::vector<FunctionFacts> functions;
    uint32_t rvStackSize = 0, vcuStackSize = 0, vpuStackSize = 0;
    uint32_t localSize = 0, asyncCopySize = 0;
    uint32_t codeSize = 0, constPoolSize = 0, localImageSize = 0, binarySize = 0;
};

struct CompileOutCheck {
    bool done = false;
    uint32_t bytes = 0; // serialized size
    bool readsBack = false;
    std::string problem; // why it does not read back
    std::vector<uint8_t> stream;
    // What a reader must rebuild: per compile output, whether it has a
    // function list and the argument words of each function.
    struct CompileOutShape {
        bool hasFuncs = false;
        std::vector<std::vector<uint64_t>> functions;
    };
    std::vector<CompileOutShape> shape;
};

// The tool's own reading of a binary: the library's kernel plan, run over the
// raw sections the tool read.
struct ToolReading {
    bool accepted = false;
    std::string rejection;                    // why the plan refuses it; empty when accepted
    ci_compiler::KernelPlanRefusal refusal{}; // when refused
    Refusal why;                              // the same, as the library reports it
    // When accepted: the sizes the link output records, the three stack
    // values (SPU, VCU, VPU) and the local-data image's length.
    ci_compiler::KernelSizes sizes{};
    uint32_t stackValues[ci_compiler::kStackSizeCount] = {};
    uint64_t localImageSize = 0;
};

struct FileReport {
    // The link output and the service's handle on its copy of the binary,
    // kept while the report lives: the raw sections' bytes point into that
    // copy. The handle is released first.
    tarn_ci::LinkOut link;
    OwnedElf linkElf{nullptr, ReleaseElf{nullptr}};

    std::string name;             // the report's label (the file name)
    bool accepted = false;        // _ciCreateKernelWithBinary succeeded
    std::string rejection;        // why, as far as the plan can tell (refusal.message)
    Refusal refusal;              // when refused
    KernelFacts kernel;           // when accepted
    uint64_t exeInfo = 0;         // _ciGetExeInfo
    bool exeInfoOk = false;       // and whether it gave a flag word (not its all-ones failure)
    int binaryVersion = 0;        // _ciGetBinaryVersion
    bool binaryVersionOk = false; // and whether it gave a version (not its 0)
    RawView raw;                  // the tool's own reading, when the service loads it
    ToolReading tool;             // and what the kernel plan makes of it
    bool linted = false;
    std::vector<Warning> warnings;
    CompileOutCheck compileOut;
    // Where the library's answers differ from the tool's own reading.
    std::vector<Disagreement> disagreements;
};

} // namespace ci_inspect

#endif
