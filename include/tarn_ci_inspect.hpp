/*
 * tarn_ci_inspect.hpp - a header-only C++17 layer over tarn_ci_inspect.h
 *
 * An owner of one binary's inspection, and the refusal, warnings, sizes and
 * probes read from it:
 *
 *     tarn_ci::LinkOut kernel = tarn_ci::createKernel(bytes);
 *     if (!kernel)
 *         log(tarn_ci::inspect(bytes).refusal().message());
 *
 * Everything here is inline and calls only the functions of the C header.
 * The rules of tarn_ci_compiler.hpp hold: every function is noexcept and a
 * failure is an empty result; the owner (Inspection) is move-only and
 * releases its inspection; views borrow from the inspection, and one taken
 * from a temporary owner does not compile, except the refusal: its texts
 * (the reason's name, the section, the message) are in static storage, as
 * tarn_ci_inspect.h promises, so the line above is safe, and so is keeping
 * them past the statement:
 *
 *     const char *why = tarn_ci::inspect(bytes).refusal().message();
 */
#ifndef TARN_CI_INSPECT_HPP
#if !defined(__cplusplus) || __cplusplus < 201703L
/* One message instead of a page of errors from the body below. */
#error "tarn_ci_inspect.hpp needs C++17 or later (-std=c++17); C code includes tarn_ci_inspect.h"
#else
#define TARN_CI_INSPECT_HPP

#include <cstddef>
#include <cstdint>
#include <utility>

#include "tarn_ci_compiler.hpp"
#include "tarn_ci_inspect.h"

namespace tarn_ci {
inline namespace TARN_CI_HPP_NAMESPACE {

class Refusal;

/* The reason's stable name ("bad-stack-text"), or null. */
[[nodiscard]] inline const char *reasonName(CiInspectReason reason) noexcept {
    return ciInspectReasonName(reason);
}

/* The inspection library's version, as the library that is loaded gives
 * it (ciInspectVersionNumber, ciInspectVersionString). */
[[nodiscard]] inline unsigned inspectVersionNumber() noexcept {
    return ciInspectVersionNumber();
}
[[nodiscard]] inline const char *inspectVersion() noexcept {
    return ciInspectVersionString();
}

/* The device ELF service as the inspection library finds it:
 * CI_INSPECT_ACCEPTED when usable, else why not, with a static one-line
 * message in *message when it is not null. */
[[nodiscard]] inline CiInspectReason inspectService(const char **message = nullptr) noexcept {
    return ciInspectService(message);
}

namespace detail {
/* What an Inspection owns. */
struct InspectionState {
    CiInspection *inspection = nullptr;
    bool held() const noexcept { return inspection != nullptr; }
    void release() noexcept { ciInspectFree(inspection); }
};
} // namespace detail

/* Owner of one inspection (ciInspectBinary ... ciInspectFree). Never empty
 * once made by inspect(): memory exhaustion is a refusal
 * (CI_INSPECT_OUT_OF_MEMORY); only a default or moved-from owner is empty
 * (empty() says so, and its refusal is named "none"). */
class [[nodiscard]] Inspection : public detail::Owned<detail::InspectionState> {
public:
    Inspection() noexcept = default;
    explicit Inspection(CiInspection *inspection) noexcept : Owned({inspection}) {}

    [[nodiscard]] CiInspection *release() noexcept { return take().inspection; }
    CiInspection *get() const &noexcept { return state_.inspection; }
    CiInspection *get() const && = delete;
    /* Holds no inspection: default-made or moved from. */
    bool empty() const noexcept { return state_.inspection == nullptr; }

    /* Kernel creation accepted the binary. */
    bool accepted() const noexcept { return ciInspectAccepted(state_.inspection) != 0; }
    explicit operator bool() const noexcept { return accepted(); }

    /* The reason code alone; CI_INSPECT_ACCEPTED when accepted. An empty
     * owner answers as the C function does for null
     * (CI_INSPECT_OUT_OF_MEMORY): ask empty() first where it may be. */
    CiInspectReason reason() const noexcept { return ciInspectRefusal(state_.inspection, nullptr); }
    /* The refusal (its texts are static); from a temporary owner the
     * Refusal holds the inspection itself. That of an empty owner is named
     * "none" and says it holds no inspection. */
    inline Refusal refusal() const &noexcept;
    inline Refusal refusal() &&noexcept;

    /* The link output's sizes, when accepted. */
    Maybe<CiInspectSizes> sizes() const noexcept {
        CiInspectSizes sizes{};
        return ciInspectSizes(state_.inspection, &sizes) ? Maybe<CiInspectSizes>(sizes)
                                                         : Maybe<CiInspectSizes>();
    }
    /* The probes, with their success: a failed one has no value. */
    Maybe<uint64_t> exeInfo() const noexcept {
        uint64_t flags = 0;
        return ciInspectExeInfo(state_.inspection, &flags) ? Maybe<uint64_t>(flags)
                                                           : Maybe<uint64_t>();
    }
    Maybe<int> binaryVersion() const noexcept {
        int version = 0;
        return ciInspectBinaryVersion(state_.inspection, &version) ? Maybe<int>(version)
                                                                   : Maybe<int>();
    }

    /* Functions and their arguments (accepted binaries). */
    size_t functionCount() const noexcept { return ciInspectFunctionCount(state_.inspection); }
    const char *functionName(size_t index) const &noexcept {
        return ciInspectFunctionName(state_.inspection, index);
    }
    const char *functionName(size_t index) const && = delete;
    size_t argumentCount(size_t function) const noexcept {
        return ciInspectArgumentCount(state_.inspection, function);
    }
    Maybe<CiInspectArgument> argument(size_t function, size_t index) const &noexcept {
        CiInspectArgument argument{};
        return ciInspectArgument(state_.inspection, function, index, &argument)
                   ? Maybe<CiInspectArgument>(argument)
                   : Maybe<CiInspectArgument>();
    }
    Maybe<CiInspectArgument> argument(size_t function, size_t index) const && = delete;

    /* The lint's warnings (inspected with CI_INSPECT_LINT). */
    size_t warningCount() const noexcept { return ciInspectWarningCount(state_.inspection); }
    Maybe<CiInspectWarning> warning(size_t index) const &noexcept {
        CiInspectWarning warning{};
        return ciInspectWarning(state_.inspection, index, &warning)
                   ? Maybe<CiInspectWarning>(warning)
                   : Maybe<CiInspectWarning>();
    }
    Maybe<CiInspectWarning> warning(size_t index) const && = delete;

    /* Where the compiler library's answers differ from the inspection's
     * own reading. */
    size_t disagreementCount() const noexcept {
        return ciInspectDisagreementCount(state_.inspection);
    }

    /* The reports of ci-inspect, borrowed until the next report or the
     * release; null when memory runs out. */
    const char *textReport(const char *label = "") &noexcept {
        return ciInspectTextReport(state_.inspection, label);
    }
    const char *textReport(const char *label = "") && = delete;
    const char *jsonReport(const char *label = "") &noexcept {
        return ciInspectJsonReport(state_.inspection, label);
    }
    const char *jsonReport(const char *label = "") && = delete;
};

/* A refusal: its code, name, section, byte and message. The texts are the C
 * interface's own, in static storage: they outlive the Refusal and the
 * inspection. */
class Refusal {
public:
    CiInspectReason code() const noexcept { return refusal_.reason; }
    /* The binary is refused (any code but CI_INSPECT_ACCEPTED). */
    explicit operator bool() const noexcept { return refusal_.reason != CI_INSPECT_ACCEPTED; }
    const char *name() const noexcept { return refusal_.name; }
    /* The section concerned, or null. */
    const char *section() const noexcept { return refusal_.section; }
    bool hasOffset() const noexcept { return refusal_.hasOffset != 0; }
    uint64_t offset() const noexcept { return refusal_.offset; }
    /* One line in plain words ("" when accepted). */
    const char *message() const noexcept { return refusal_.message; }
    const CiInspectRefusal &get() const noexcept { return refusal_; }

private:
    friend class Inspection;
    Refusal(const CiInspection *from, Inspection kept) noexcept : kept_(std::move(kept)) {
        ciInspectRefusal(from, &refusal_);
        if (from == nullptr) {
            refusal_.name = "none";
            refusal_.message = "no inspection: the owner is empty (default-made or moved from)";
        }
    }
    CiInspectRefusal refusal_{};
    Inspection kept_;
};

inline Refusal Inspection::refusal() const &noexcept {
    return Refusal(state_.inspection, Inspection());
}
inline Refusal Inspection::refusal() &&noexcept {
    CiInspection *inspection = state_.inspection;
    return Refusal(inspection, std::move(*this));
}

/* Inspects the binary (options: CI_INSPECT_LINT, CI_INSPECT_COMPILE_OUT). */
[[nodiscard]] inline Inspection inspect(ByteView binary, unsigned options = 0) noexcept {
    return Inspection(ciInspectBinary(binary.data(), binary.size(), options));
}

} // namespace TARN_CI_HPP_NAMESPACE
} // namespace tarn_ci

#endif /* C++17 or later */
#endif /* TARN_CI_INSPECT_HPP */
