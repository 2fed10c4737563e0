// What the device runtime sees of one binary, read through the compiler
// library's interface exactly as the runtime reads it, plus this library's
// own reading of the raw sections.
#ifndef CI_INSPECT_INSPECT_H
#define CI_INSPECT_INSPECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "cross_check.h"
#include "decode/kernel_plan.h"
#include "decode/signature_tokens.h"
#include "device_elf.h"
#include "lint.h"
#include "refusal.h"

namespace ci_inspect {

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

struct InspectOptions {
    bool lint = false;
    bool compileOut = false;
};

// Runs [data, data + size) through the compiler library and the service.
FileReport inspectBinary(const DeviceElfService &service, const uint8_t *data, size_t size,
                         const InspectOptions &options);

// Reads the lists back, one after another, from one stream holding them in
// order, as a runtime reads its cache; empty on success, else what went
// wrong.
std::string checkCompileOutStream(const std::vector<uint8_t> &stream,
                                  const std::vector<const CompileOutCheck *> &lists);

// The value of a stack-size section whose text the library's decoding layer
// reads (plain digits and at most one final line feed); false for any other.
bool stackValue(const RawSection &section, uint32_t *value);

// The tokens of a kernel-info text (the section's bytes less one final line
// feed), split and read by the library's decoding layer, with their text.
struct Token {
    ci_compiler::SignatureToken reading; // offsets are in the section
    std::string text;
};
std::vector<Token> kernelInfoTokens(const std::string &sectionText);

} // namespace ci_inspect

#endif
