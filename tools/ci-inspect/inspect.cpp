/*
 * Runs one binary through the compiler library and collects what the library and the raw sections
 * say about it in a FileReport. inspectBinary drives the rest: it asks the library to create a
 * kernel, reads the facts from the resulting link output, loads the sections through the device
 * ELF service, then pairs, cross-checks and optionally lints the results. The link output has to
 * outlive the ELF handle and the compile-output check, since both read from it, so it is freed
 * last. The compile-output check writes the library's list to a stream and reads it back to see
 * that nothing changed.
 */
#include "inspect.h"

#include <cstdlib>
#include <cstring>

#include "kernel/stack_text.h"
#include "tarn_ci_compiler.h"

namespace ci_inspect {

// Only the end of the text is trimmed, so a token's offset is also its byte offset in the section,
// which the lint relies on to locate its warnings.
std::vector<Token> kernelInfoTokens(const std::string &sectionText) {
    // Kernel creation hands the parse the section's text less one final
    // line feed.
    size_t size = sectionText.size();
    // One line feed goes and no more: "u32,f32p\n" is parsed as 8 of its 9 bytes, while a second
    // line feed would stay in the last token. The size test keeps an empty text from being indexed
    // at -1.
    if (size && sectionText[size - 1] == '\n') --size;
    std::vector<Token> tokens;
    ci_compiler::forEachSignatureToken(
        sectionText.data(), size, [&](const ci_compiler::SignatureToken &token) {
            // The token's characters are copied out, so the text stays valid after sectionText is
            // gone.
            tokens.push_back({token, sectionText.substr(token.offset, token.length)});
        });
    return tokens;
}

// On false *value is left as it was, so the caller must look at the result first. A section with a
// size but no bytes fails before its text is parsed.
bool stackValue(const RawSection &section, uint32_t *value) {
    if (!section.hasBytes) return false;
    const std::string text = section.text();
    ci_compiler::StackTextCheck check = ci_compiler::checkStackText(text.data(), text.size());
    if (check.fault != ci_compiler::StackTextFault::None) return false;
    *value = static_cast<uint32_t>(check.value);
    return true;
}

namespace {

// The queries a runtime makes, in its order.
void readKernel(const CiLinkOut *link, KernelFacts *kernel) {
    if (CiCompileOut *compileOut = ciGetBinaryCompileOut(link)) {
        CiCompileOutInfo compileInfo;
        // Each info struct is zeroed before its getter runs, so a field the getter leaves alone
        // reads as 0 or null, and a count left alone makes its loop run zero times.
        std::memset(&compileInfo, 0, sizeof compileInfo);
        ciGetCompileOutInfo(&compileInfo, compileOut);
        for (uint32_t f = 0; f < compileInfo.funcCount; ++f) {
            CiFuncOutInfo funcInfo;
            std::memset(&funcInfo, 0, sizeof funcInfo);
            ciGetFuncOutInfo(&funcInfo, compileInfo.funcs, f);
            FunctionFacts function;
            // A std::string cannot be built from a null pointer, so a function without a name gets
            // an empty one.
            function.name = funcInfo.name ? funcInfo.name : "";
            for (uint32_t a = 0; a < funcInfo.argCount; ++a) {
                CiArgOutInfo argInfo;
                std::memset(&argInfo, 0, sizeof argInfo);
                ciGetArgOutInfo(&argInfo, funcInfo.argTypes, a);
                ArgumentFacts argument;
                argument.word = argInfo.argType;
                argument.size = ciGetTySize(argInfo.argType);
                function.arguments.push_back(argument);
            }
            kernel->functions.push_back(function);
        }
    }
    CiLinkOutInfo linkInfo;
    std::memset(&linkInfo, 0, sizeof linkInfo);
    ciGetLinkOutInfo(&linkInfo, link);
    kernel->rvStackSize = linkInfo.rvStackSize;
    kernel->vcuStackSize = linkInfo.vcuStackSize;
    kernel->vpuStackSize = linkInfo.vpuStackSize;
    kernel->localSize = linkInfo.localSize;
    kernel->asyncCopySize = linkInfo.asyncCopySize;
    kernel->codeSize = ciGetLinkOutInstrBuf(link).size;
    kernel->constPoolSize = ciGetLinkOutConstPool(link).size;
    kernel->localImageSize = ciGetLinkOutLocal(link).size;
    kernel->binarySize = ciGetLinkOutELFSize(link);
}

// Why kernel creation failed, following the order in which it reads.
std::string diagnoseRejection(const RawView &raw, bool emptyFile) {
    // The tests run from the outermost cause inwards, and the first that fails gives the reason.
    // The later ones read sections that mean nothing unless the file was loaded.
    if (emptyFile) return "the file is empty";
    if (!raw.loaded) return "the device ELF service does not load it";
    const RawSection *stacks[] = {&raw.stackRv, &raw.stackVcu, &raw.stackVpu};
    for (const RawSection *stack : stacks) {
        if (!stack->present) return "it has no " + stack->name + " section";
        if (!stack->hasBytes) return stack->name + " has a size but no bytes";
    }
    // A second pass, so that presence is settled for all three stacks before any text is judged:
    // with a malformed first text and a missing third section, the missing section is the reason
    // given.
    for (const RawSection *stack : stacks) {
        size_t at = 0, length = 0;
        if (!stackTextFault(stack->text(), &at, &length).empty())
            return stack->name + " is not a decimal integer";
    }
    if (raw.kernelInfo.present && !raw.kernelInfo.hasBytes)
        return raw.kernelInfo.name + " has a size but no bytes";
    for (const RawSection &section : raw.copied)
        if (section.present && !section.hasBytes) return section.name + " has a size but no bytes";
    // Empty means that none of these checks explains a rejection.
    return {};
}

int readerMark = 0; // its address is the userData of rebuilt compile outputs

// Compares a list read back with the shape recorded before writing. The first difference ends the
// comparison and sets *why; on a match *why is not touched, so readLists can pass its still empty
// string.
bool sameList(const CiCompileOutList *got, const CompileOutCheck &want, std::string *why) {
    if (got->count != want.shape.size()) {
        *why = "the list read back has " + std::to_string(got->count) + " entries, not " +
               std::to_string(want.shape.size());
        return false;
    }
    for (uint32_t i = 0; i < got->count; ++i) {
        // A list with a count but no items array is treated as holding null entries instead of
        // being indexed.
        const CiCompileOut *compileOut = got->items ? got->items[i] : nullptr;
        const CompileOutCheck::CompileOutShape &shape = want.shape[i];
        if (!compileOut) {
            *why = "compile output " + std::to_string(i) + " reads back null";
            return false;
        }
        if (compileOut->userData != &readerMark) {
            *why = "compile output " + std::to_string(i) + " does not carry the reader's userData";
            return false;
        }
        if ((compileOut->funcs != nullptr) != shape.hasFuncs) {
            *why = "compile output " + std::to_string(i) + " gains or loses its function list";
            return false;
        }
        // Both sides lack a function list here, as the test above has already matched hasFuncs, so
        // there is nothing further to compare.
        if (!compileOut->funcs) continue;
        const CiFuncOutList *funcs = compileOut->funcs;
        if (funcs->count != shape.functions.size()) {
            *why = "compile output " + std::to_string(i) + " reads back " +
                   std::to_string(funcs->count) + " functions, not " +
                   std::to_string(shape.functions.size());
            return false;
        }
        for (uint32_t f = 0; f < funcs->count; ++f) {
            const std::vector<uint64_t> &words = shape.functions[f];
            const CiFuncOut &func = funcs->items[f];
            // A function without arguments matches whatever its argTypes pointer is, null
            // included, and memcmp is not called for it. The 8 is the size in bytes of one
            // uint64_t argument word.
            bool same = func.argCount == words.size() &&
                        (words.empty() || (func.argTypes && std::memcmp(func.argTypes, words.data(),
                                                                        words.size() * 8) == 0));
            if (!same) {
                *why = "the argument words of function " + std::to_string(f) + " differ";
                return false;
            }
        }
    }
    return true;
}

// Expects the lists back to back in the order of the vector and returns an empty string when all
// agree. Two lists of 40 and 24 bytes need a stream of exactly 64; a stream of 70 gives "6 bytes
// left over".
std::string readLists(const uint8_t *data, size_t size,
                      const std::vector<const CompileOutCheck *> &lists) {
    CiReadWriteStream *stream = ciCreateReadStream(data, static_cast<uint32_t>(size));
    if (!stream) return "no read stream (out of memory)";
    std::string why;
    uint64_t consumed = 0;
    for (size_t i = 0; i < lists.size() && why.empty(); ++i) {
        // Zeroed, because the list is handed to ciFreeCompileOutList below even when reading it
        // failed.
        auto *list = static_cast<CiCompileOutList *>(std::calloc(1, sizeof(CiCompileOutList)));
        if (!list) {
            why = "out of memory";
            break;
        }
        uint32_t read = ciSerializeCompileOutList(stream, &readerMark, list);
        if (read == 0)
            why = "the stream does not read back";
        else if (read != lists[i]->bytes)
            why = "reading back took " + std::to_string(read) + " bytes, not " +
                  std::to_string(lists[i]->bytes);
        else
            sameList(list, *lists[i], &why);
        // The index is added only when there are several lists to tell apart.
        if (!why.empty() && lists.size() > 1) why = "list " + std::to_string(i) + ": " + why;
        consumed += read;
        ciFreeCompileOutList(&list);
    }
    ciFreeReadWriteStream(stream);
    // The total is checked only after every list has read back, so that an earlier and more
    // precise reason is not overwritten.
    if (why.empty() && consumed != size)
        why = std::to_string(size - consumed) + " bytes left over after the last list";
    return why;
}

// Marks the check as done before anything can fail, so an early return leaves done set with the
// cause in problem. The shape is taken from the list in memory before it is written, which gives
// the read-back something independent of the stream to be compared with.
void serializeCompileOut(CiLinkOut *link, CompileOutCheck *check) {
    check->done = true;
    CiCompileOutList *list = link->compileOuts;
    for (uint32_t i = 0; i < ciGetCompileOutCount(list); ++i) {
        CompileOutCheck::CompileOutShape shape;
        if (const CiCompileOut *compileOut = ciGetCompileOut(list, i)) {
            shape.hasFuncs = compileOut->funcs != nullptr;
            // hasFuncs stands in the loop condition so that a null funcs is never followed.
            for (uint32_t f = 0; shape.hasFuncs && f < compileOut->funcs->count; ++f) {
                const CiFuncOut &func = compileOut->funcs->items[f];
                shape.functions.emplace_back(func.argTypes, func.argTypes + func.argCount);
            }
        }
        check->shape.push_back(shape);
    }
    CiReadWriteStream *stream = ciCreateWriteStream(nullptr);
    if (!stream) {
        check->problem = "no write stream (out of memory)";
        return;
    }
    // The same call writes or reads depending on the stream it is given; here it returns the
    // number of bytes it walked, with 0 meaning failure.
    uint32_t written = ciSerializeCompileOutList(stream, nullptr, list);
    uint32_t size = 0;
    void *block = ciFlushWriteStream(stream, &size);
    ciFreeReadWriteStream(stream);
    if (!block || written == 0) {
        check->problem = "the list could not be written";
        std::free(block);
        return;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(block);
    // The block from the flush belongs to this function, so its bytes are copied into the report
    // and the block is freed on this path as well as on the failing one above.
    check->stream.assign(bytes, bytes + size);
    std::free(block);
    check->bytes = size;
    // The two sizes come from different places, the serializer's return value and the flushed
    // stream, and reading back makes sense only when they agree.
    if (written != size) {
        check->problem = "the walk reported " + std::to_string(written) +
                         " bytes but the stream holds " + std::to_string(size);
        return;
    }
    check->problem = readLists(check->stream.data(), check->stream.size(), {check});
    check->readsBack = check->problem.empty();
}

} // namespace

std::string checkCompileOutStream(const std::vector<uint8_t> &stream,
                                  const std::vector<const CompileOutCheck *> &lists) {
    return readLists(stream.data(), stream.size(), lists);
}

FileReport inspectBinary(const DeviceElfService &service, const std::string &name,
                         const std::vector<uint8_t> &bytes, const InspectOptions &options) {
    FileReport report;
    report.name = name;
    // The library refuses size 0 before it reads anything; give it a valid
    // pointer all the same.
    static const uint8_t kNoBytes = 0;
    const void *data = bytes.empty() ? &kNoBytes : bytes.data();
    const uint64_t size = bytes.size();

    CiLinkOut *link = nullptr;
    // Needs both the return value 1 and a link output, since the code below follows link whenever
    // accepted is set.
    report.accepted = _ciCreateKernelWithBinary(data, size, &link) == 1 && link;
    report.exeInfo = _ciGetExeInfo(data, static_cast<uint32_t>(size));
    report.binaryVersion = _ciGetBinaryVersion(data, static_cast<uint32_t>(size));

    // Raw sections: from the link output's own copy when there is one, as a
    // runtime would reach it, else from the file bytes.
    TARNELF *elf = nullptr;
    if (report.accepted) {
        readKernel(link, &report.kernel);
        elf = ciGetLinkOutELF(link);
    }
    // A rejected file has no link output to reach its sections through, so it is loaded from its
    // own bytes. For an empty file, or one the service does not load, elf stays null.
    if (!elf && size) elf = service.load(data, static_cast<uint32_t>(size));
    report.raw = readRawView(service, elf);
    if (elf) service.release(elf); // before ciFreeLinkOut: the handle reads its copy

    std::vector<Token> tokens = kernelInfoTokens(report.raw.kernelInfo.text());
    // Tokens and arguments are paired by position, which holds only when the counts agree;
    // otherwise no argument gets a token. Only the first function is paired.
    if (report.accepted && !report.kernel.functions.empty() &&
        tokens.size() == report.kernel.functions[0].arguments.size()) {
        for (size_t i = 0; i < tokens.size(); ++i) {
            report.kernel.functions[0].arguments[i].hasToken = true;
            report.kernel.functions[0].arguments[i].token = tokens[i].text;
        }
    }
    // Worked out for accepted files too: crossCheck gets the tool's own verdict in both cases,
    // while the report shows it as the rejection only when the library refused the file.
    const std::string toolRejection = diagnoseRejection(report.raw, bytes.empty());
    if (!report.accepted) report.rejection = toolRejection;
    report.disagreements = crossCheck(report, toolRejection, tokens);

    if (options.lint && report.raw.loaded) {
        LibraryReading reading;
        reading.accepted = report.accepted;
        reading.exeInfo = report.exeInfo;
        // For a rejected file the argument words stay empty, and the lint falls back on its own
        // reading of the tokens.
        if (report.accepted && !report.kernel.functions.empty())
            for (const ArgumentFacts &argument : report.kernel.functions[0].arguments)
                reading.argumentWords.push_back(argument.word);
        report.warnings = lintBinary(report.raw, reading);
    }
    report.linted = options.lint;
    if (options.compileOut && report.accepted) serializeCompileOut(link, &report.compileOut);
    ciFreeLinkOut(&link);
    return report;
}

} // namespace ci_inspect
