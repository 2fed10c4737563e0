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
 * from a temporary owner does not compile, except the refusal: taken from
 * a temporary, the Refusal keeps the inspection alive itself, so the line
 * above is safe.
 */
#ifndef TARN_CI_INSPECT_HPP
#define TARN_CI_INSPECT_HPP

#include <cstddef>
#include <cstdint>
#include <utility>

#include "tarn_ci_compiler.hpp"
#include "tarn_ci_inspect.h"

namespace tarn_ci {
inline namespace v3 {

class Refusal;

/* The reason's stable name ("bad-stack-text"), or null. */
[[nodiscard]] inline const char *reasonName(CiInspectReason reason) noexcept {
    return ciInspectReasonName(reason);
}

/* The device ELF service as the inspection library finds it:
 * CI_INSPECT_ACCEPTED when usable, else why not, with a static one-line
 * message in *message when it is not null. */
[[nodiscard]] inline CiInspectReason inspectService(const char **message = nullptr) noexcept {
    return ciInspectService(message);
}

/* Owner of one inspection (ciInspectBinary ... ciInspectFree). Never empty
 * once made by inspect(): memory exhaustion is a refusal
 * (CI_INSPECT_OUT_OF_MEMORY); only a moved-from owner is empty. */
class [[nodiscard]] Inspection {
public:
    constexpr Inspection() noexcept = default;
    explicit Inspection(CiInspection *inspection) noexcept : inspection_(inspection) {}
    Inspection(Inspection &&other) noexcept : inspection_(other.release()) {}
    Inspection &operator=(Inspection &&other) noexcept {
        if (this != &other) {
            reset();
            inspection_ = other.release();
        }
        return *this;
    }
    Inspection(const Inspection &) = delete;
    Inspection &operator=(const Inspection &) = delete;
    ~Inspection() { reset(); }

    void reset() noexcept {
        ciInspectFree(inspection_);
        inspection_ = nullptr;
    }
    [[nodiscard]] CiInspection *release() noexcept { return std::exchange(inspection_, nullptr); }
    CiInspection *get() const &noexcept { return inspection_; }
    CiInspection *get() const && = delete;

    /* Kernel creation accepted the binary. */
    bool accepted() const noexcept { return ciInspectAccepted(inspection_) != 0; }
    explicit operator bool() const noexcept { return accepted(); }

    /* The reason code alone; CI_INSPECT_ACCEPTED when accepted. */
    CiInspectReason reason() const noexcept { return ciInspectRefusal(inspection_, nullptr); }
    /* The refusal, borrowed from this owner; from a temporary owner the
     * Refusal holds the inspection itself. */
    inline Refusal refusal() const &noexcept;
    inline Refusal refusal() &&noexcept;

    /* The link output's sizes, when accepted. */
    Maybe<CiInspectSizes> sizes() const noexcept {
        CiInspectSizes sizes{};
        return ciInspectSizes(inspection_, &sizes) ? Maybe<CiInspectSizes>(sizes)
                                                   : Maybe<CiInspectSizes>();
    }
    /* The probes, with their success: a failed one has no value. */
    Maybe<uint64_t> exeInfo() const noexcept {
        uint64_t flags = 0;
        return ciInspectExeInfo(inspection_, &flags) ? Maybe<uint64_t>(flags) : Maybe<uint64_t>();
    }
    Maybe<int> binaryVersion() const noexcept {
        int version = 0;
        return ciInspectBinaryVersion(inspection_, &version) ? Maybe<int>(version) : Maybe<int>();
    }

    /* Functions and their arguments (accepted binaries). */
    size_t functionCount() const noexcept { return ciInspectFunctionCount(inspection_); }
    const char *functionName(size_t index) const &noexcept {
        return ciInspectFunctionName(inspection_, index);
    }
    const char *functionName(size_t index) const && = delete;
    size_t argumentCount(size_t function) const noexcept {
        return ciInspectArgumentCount(inspection_, function);
    }
    Maybe<CiInspectArgument> argument(size_t function, size_t index) const &noexcept {
        CiInspectArgument argument{};
        return ciInspectArgument(inspection_, function, index, &argument)
                   ? Maybe<CiInspectArgument>(argument)
                   : Maybe<CiInspectArgument>();
    }
    Maybe<CiInspectArgument> argument(size_t function, size_t index) const && = delete;

    /* The lint's warnings (inspected with CI_INSPECT_LINT). */
    size_t warningCount() const noexcept { return ciInspectWarningCount(inspection_); }
    Maybe<CiInspectWarning> warning(size_t index) const &noexcept {
        CiInspectWarning warning{};
        return ciInspectWarning(inspection_, index, &warning) ? Maybe<CiInspectWarning>(warning)
                                                              : Maybe<CiInspectWarning>();
    }
    Maybe<CiInspectWarning> warning(size_t index) const && = delete;

    /* Where the compiler library's answers differ from the inspection's
     * own reading. */
    size_t disagreementCount() const noexcept { return ciInspectDisagreementCount(inspection_); }

    /* The reports of ci-inspect, borrowed until the next report or the
     * release; null when memory runs out. */
    const char *textReport(const char *label = "") &noexcept {
        return ciInspectTextReport(inspection_, label);
    }
    const char *textReport(const char *label = "") && = delete;
    const char *jsonReport(const char *label = "") &noexcept {
        return ciInspectJsonReport(inspection_, label);
    }
    const char *jsonReport(const char *label = "") && = delete;

private:
    CiInspection *inspection_ = nullptr;
};

/* A refusal: its code, name, section, byte and message. Valid while the
 * inspection it came from is held (by its owner, or by the Refusal itself
 * when taken from a temporary). */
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
    }
    CiInspectRefusal refusal_{};
    Inspection kept_;
};

inline Refusal Inspection::refusal() const &noexcept {
    return Refusal(inspection_, Inspection());
}
inline Refusal Inspection::refusal() &&noexcept {
    CiInspection *inspection = inspection_;
    return Refusal(inspection, std::move(*this));
}

/* Inspects the binary (options: CI_INSPECT_LINT, CI_INSPECT_COMPILE_OUT). */
[[nodiscard]] inline Inspection inspect(ByteView binary, unsigned options = 0) noexcept {
    return Inspection(ciInspectBinary(binary.data(), binary.size(), options));
}

} // namespace v3
} // namespace tarn_ci

#endif
