/*
 * tarn_ci_compiler.hpp - a header-only C++17 layer over tarn_ci_compiler.h
 *
 * Owners that release what the library hands out, bounded views over the
 * buffers it lends, ranges over functions and arguments, names for the bits
 * of type words and flag words (their tables in tarn_ci_bit_names.hpp), and
 * the rules that are easy to get wrong by hand (read a stream into a zeroed
 * list record, release the service handles of ciGetLinkOutELF before their
 * link output).
 *
 * Everything here is inline and calls only the functions of the C header
 * and, to release service handles, the device ELF service's tarnELFFree
 * (found with dlopen and dlsym): the layer adds no symbol to the library and
 * changes nothing in its ABI. It lives in the inline namespace tarn_ci::v<N>,
 * N being TARN_CI_HPP_VERSION_MAJOR, so that two versions of this header in
 * one program do not merge their inline definitions. Every class has one
 * body in every standard from C++17 on, so C++17 and C++20 translation units
 * of one program share it.
 *
 * General rules
 * - Every function is noexcept and a failure is an empty result: an empty
 *   owner (its explicit operator bool is false), an empty view or vector, a
 *   Maybe without a value or an empty AllocatedBytes. The header compiles
 *   with -fno-exceptions and -fno-rtti. Only the standard containers fail
 *   otherwise: the forms that return a std::vector or a std::string
 *   terminate when memory for it runs out, as any standard container does
 *   without exceptions; the CiAllocFn forms report it.
 * - Owners (LinkOut, CompileOutList, ElfHandle, WriteStream, ReadStream,
 *   AllocatedBytes) are move-only and nothrow-movable, and may be moved
 *   freely: into containers, out of functions, while views or handles on
 *   their record live. A moved-from owner is empty; an empty owner releases
 *   nothing, so no record is ever released twice. What must be released is
 *   [[nodiscard]].
 * - Views (ByteView, CompileOutView, FunctionRange, Function, ArgumentRange)
 *   borrow from the record they were read from, not from the owner object,
 *   and are valid exactly as long as that record is held, as in the C
 *   interface. Their iterators are random-access in C++17 and C++20 alike;
 *   they give elements by value (reference is the value type), so the
 *   algorithms that take an element's address do not compile with them.
 * - Indexing: at() answers a Maybe without a value past the end and never
 *   reads there. operator[] of FunctionRange and ArgumentRange is unchecked
 *   (the library itself reads past the record, where a sanitizer of the
 *   caller does not look); that of CompileOutList answers an empty view.
 * - Refused at compile time: a view, range, buffer or raw pointer taken from
 *   a temporary owner (makeKernel().functions(), readCompileOutList(b)[0]);
 *   a ByteView over elements wider than a byte, or over a container of
 *   them; a string literal or char array taken for bytes
 *   (createKernel("kernel.elf")), a string converted to bytes without
 *   saying so; a probe's result used as its value
 *   (exeInfo(b) & CI_EXFB_HAS_EDMA); a mutable record from a const owner;
 *   copying an owner; this header below C++17.
 * - Still possible, and undefined as in C: a view kept after its owner
 *   released the record (reset(), destruction, assignment), a view of a
 *   container that is gone (clang warns where it can see it), indexing past
 *   size() with operator[].
 * - An ElfHandle must be released before its LinkOut's record; releasing
 *   the record first stops the program, in every build (see ElfHandle).
 * - The C interface's thread rule holds: one record tree or one stream is
 *   used by one thread at a time. LinkOut::loadElf() is the exception: it
 *   may be called on one owner from several threads at once.
 * - The C header's "Loader lock" rule holds for every function here that
 *   reaches the device ELF service: createKernel, exeInfo, binaryVersion
 *   and their C-word forms, LinkOut::loadElf and ElfHandle's release.
 * - Device binaries and serialized bytes are untrusted input, checked by the
 *   library. A view too long for a 32-bit size where the C function takes
 *   one gets the failure answer instead of being cut.
 */
#ifndef TARN_CI_COMPILER_HPP
#if !defined(__cplusplus) || __cplusplus < 201703L
/* One message instead of a page of errors from the body below. */
#error "tarn_ci_compiler.hpp needs C++17 or later (-std=c++17); C code includes tarn_ci_compiler.h"
#else
#define TARN_CI_COMPILER_HPP

/* The layer's own version, apart from the library's (TARN_CI_VERSION_*): the
 * major number names the inline namespace. */
#define TARN_CI_HPP_VERSION_MAJOR 3
#define TARN_CI_HPP_VERSION_MINOR 0
#define TARN_CI_HPP_VERSION_PATCH 0
#define TARN_CI_HPP_VERSION_NUMBER                                                                 \
    (TARN_CI_HPP_VERSION_MAJOR * 10000 + TARN_CI_HPP_VERSION_MINOR * 100 +                         \
     TARN_CI_HPP_VERSION_PATCH)

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

/* Only for the std::ranges specializations at the end, outside every class. */
#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<ranges>)
#include <ranges>
#define TARN_CI_HPP_RANGES 1
#endif
#endif

#include "tarn_ci_compiler.h"
#include "tarn_elf_service.h"
/* After every other header, so that nothing else lies between its namespace
 * and the layer's (whose text must be the same in every standard). */
/* clang-format off */
#include "tarn_ci_bit_names.hpp"
/* clang-format on */

/* Lets clang warn when a view outlives the object it was made from. */
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define TARN_CI_HPP_LIFETIMEBOUND [[clang::lifetimebound]]
#endif
#endif
#ifndef TARN_CI_HPP_LIFETIMEBOUND
#define TARN_CI_HPP_LIFETIMEBOUND
#endif

namespace tarn_ci {
/* v<TARN_CI_HPP_VERSION_MAJOR> */
inline namespace v3 {

/* ======================================================================
 * Results that may hold no value
 * ====================================================================== */

/* A value or none, read as std::optional reads, without exceptions:
 * value() and operator* of an empty Maybe give T{} (0 for a number), never
 * a failure word of the C interface. */
template <class T> class [[nodiscard]] Maybe {
public:
    constexpr Maybe() noexcept = default;
    constexpr explicit Maybe(T value) noexcept : value_(value), has_(true) {}

    constexpr bool has_value() const noexcept { return has_; }
    constexpr explicit operator bool() const noexcept { return has_; }
    constexpr T value() const noexcept { return value_; }
    constexpr T operator*() const noexcept { return value_; }
    constexpr const T *operator->() const noexcept { return &value_; }
    constexpr T value_or(T fallback) const noexcept { return has_ ? value_ : fallback; }

    /* Equal when both are empty or both hold equal values. */
    friend constexpr bool operator==(const Maybe &a, const Maybe &b) noexcept {
        return a.has_ == b.has_ && (!a.has_ || a.value_ == b.value_);
    }
    friend constexpr bool operator!=(const Maybe &a, const Maybe &b) noexcept { return !(a == b); }

private:
    T value_{};
    bool has_ = false;
};

/* ======================================================================
 * Byte views
 * ====================================================================== */

namespace detail {

/* The element types a ByteView reads as bytes. */
template <class T>
struct IsByte : std::integral_constant<bool, std::is_same<T, unsigned char>::value ||
                                                 std::is_same<T, char>::value ||
                                                 std::is_same<T, std::byte>::value> {};

template <class Container>
using ElementOf =
    std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<const Container &>().data())>>;

/* A contiguous container (data() and size()) whose elements are bytes. */
template <class Container, class = void> struct IsByteContainer : std::false_type {};
template <class Container>
struct IsByteContainer<Container, std::void_t<ElementOf<Container>,
                                              decltype(std::declval<const Container &>().size())>>
    : IsByte<ElementOf<Container>> {};

/* A span of const std::byte (std::span<const std::byte> where it exists):
 * its element type, and a constructor from a pointer and a count. */
template <class Span, class = void> struct IsConstByteSpan : std::false_type {};
template <class Span>
struct IsConstByteSpan<Span, std::void_t<typename Span::element_type>>
    : std::integral_constant<bool,
                             std::is_same<typename Span::element_type, const std::byte>::value &&
                                 std::is_constructible<Span, const std::byte *, size_t>::value> {};

} // namespace detail

/* A read-only run of bytes: a pointer and a size, borrowed. */
class ByteView {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    constexpr ByteView() noexcept = default;
    /* size elements of a byte type; a wider element type does not compile
     * (its count would be read as bytes). Null data gives an empty view
     * whatever size says. */
    template <class T, std::enable_if_t<detail::IsByte<T>::value, int> = 0>
    ByteView(const T *data, size_t size) noexcept
        : data_(reinterpret_cast<const uint8_t *>(data)), size_(data != nullptr ? size : 0) {}
    template <class T, std::enable_if_t<!detail::IsByte<std::remove_cv_t<T>>::value, int> = 0>
    ByteView(const T *data, size_t size) = delete;
    /* A C array of uint8_t, unsigned char or std::byte, all N of them. */
    template <class T, size_t N,
              std::enable_if_t<detail::IsByte<T>::value && !std::is_same<T, char>::value, int> = 0>
    // NOLINTNEXTLINE(google-explicit-constructor): a view, like string_view
    ByteView(const T (&bytes TARN_CI_HPP_LIFETIMEBOUND)[N]) noexcept : ByteView(&bytes[0], N) {}
    /* A char array or string literal is a path or a name far more often than
     * a binary (and would bring its NUL): say ByteView(text, size). */
    template <size_t N> ByteView(const char (&text)[N]) = delete;
    /* A contiguous container of uint8_t, unsigned char or std::byte
     * (std::vector<uint8_t>, std::array, std::span). It must outlive the
     * view. */
    template <class Container,
              std::enable_if_t<detail::IsByteContainer<Container>::value &&
                                   !std::is_same<detail::ElementOf<Container>, char>::value &&
                                   !std::is_same<std::decay_t<Container>, ByteView>::value,
                               int> = 0>
    // NOLINTNEXTLINE(google-explicit-constructor): a view, like string_view
    ByteView(const Container &bytes TARN_CI_HPP_LIFETIMEBOUND) noexcept
        : ByteView(bytes.data(), static_cast<size_t>(bytes.size())) {}
    /* A container of char (std::string, std::string_view) converts only
     * when asked: a string is more often a path or a name than a binary. */
    template <class Container,
              std::enable_if_t<detail::IsByteContainer<Container>::value &&
                                   std::is_same<detail::ElementOf<Container>, char>::value,
                               int> = 0>
    explicit ByteView(const Container &text TARN_CI_HPP_LIFETIMEBOUND) noexcept
        : ByteView(text.data(), static_cast<size_t>(text.size())) {}

    constexpr const uint8_t *data() const noexcept { return data_; }
    constexpr size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr const uint8_t *begin() const noexcept { return data_; }
    constexpr const uint8_t *end() const noexcept { return data_ + size_; }
    /* Unchecked, like operator[] of the standard containers: keep i below size(). */
    constexpr uint8_t operator[](size_t i) const noexcept { return data_[i]; }
    /* Byte i, or none when i is not below size(). */
    constexpr Maybe<uint8_t> at(size_t i) const noexcept {
        return i < size_ ? Maybe<uint8_t>(data_[i]) : Maybe<uint8_t>();
    }

    /* Bytes offset to offset + count, cut to the view; empty when offset is
     * past the end. */
    ByteView subview(size_t offset, size_t count = npos) const noexcept {
        if (offset >= size_) {
            return ByteView();
        }
        const size_t rest = size_ - offset;
        return ByteView(data_ + offset, count < rest ? count : rest);
    }

    /* Same length and same bytes. */
    friend bool operator==(ByteView a, ByteView b) noexcept {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
    }
    friend bool operator!=(ByteView a, ByteView b) noexcept { return !(a == b); }

    /* To std::span<const std::byte> under C++20; a template, so that the
     * class is the same in every standard. */
    template <class Span, std::enable_if_t<detail::IsConstByteSpan<Span>::value, int> = 0>
    operator Span() const noexcept { // NOLINT(google-explicit-constructor)
        return Span(reinterpret_cast<const std::byte *>(data_), size_);
    }

private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

namespace detail {

inline ByteView view(CiBuffer buffer) noexcept {
    return ByteView(buffer.data, buffer.size);
}

inline bool fits32(ByteView bytes) noexcept {
    return bytes.size() <= UINT32_MAX;
}

/* What operator-> of an iterator over values gives: the value, held. */
template <class Value> struct Arrow {
    Value value;
    const Value *operator->() const noexcept { return &value; }
};

/* A random-access iterator over elements 0 to count - 1 of a source that
 * answers source[i] by value (a range, or a list's raw record); each
 * element comes from the C queries when it is dereferenced. It holds a copy
 * of the source, so it stays valid when the range object it came from is
 * gone. Iterators compare by position: compare only those of one range.
 *
 * Its reference is the value itself, as for std::vector<bool>'s iterators:
 * the random-access category in both standards, so that std::prev,
 * std::advance and std::distance step by arithmetic instead of walking an
 * input iterator. */
template <class Source, class Value> class IndexIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = Arrow<Value>;
    using reference = Value;

    IndexIterator() noexcept = default;
    IndexIterator(Source source, uint32_t index) noexcept : source_(source), index_(index) {}

    Value operator*() const noexcept { return source_[index_]; }
    Arrow<Value> operator->() const noexcept { return Arrow<Value>{source_[index_]}; }
    Value operator[](difference_type n) const noexcept { return *(*this + n); }

    IndexIterator &operator++() noexcept {
        ++index_;
        return *this;
    }
    IndexIterator operator++(int) noexcept {
        IndexIterator before = *this;
        ++index_;
        return before;
    }
    IndexIterator &operator--() noexcept {
        --index_;
        return *this;
    }
    IndexIterator operator--(int) noexcept {
        IndexIterator before = *this;
        --index_;
        return before;
    }
    IndexIterator &operator+=(difference_type n) noexcept {
        index_ = static_cast<uint32_t>(static_cast<difference_type>(index_) + n);
        return *this;
    }
    IndexIterator &operator-=(difference_type n) noexcept { return *this += -n; }
    friend IndexIterator operator+(IndexIterator it, difference_type n) noexcept { return it += n; }
    friend IndexIterator operator+(difference_type n, IndexIterator it) noexcept { return it += n; }
    friend IndexIterator operator-(IndexIterator it, difference_type n) noexcept { return it -= n; }
    friend difference_type operator-(const IndexIterator &a, const IndexIterator &b) noexcept {
        return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }

    friend bool operator==(const IndexIterator &a, const IndexIterator &b) noexcept {
        return a.index_ == b.index_;
    }
    friend bool operator!=(const IndexIterator &a, const IndexIterator &b) noexcept {
        return a.index_ != b.index_;
    }
    friend bool operator<(const IndexIterator &a, const IndexIterator &b) noexcept {
        return a.index_ < b.index_;
    }
    friend bool operator>(const IndexIterator &a, const IndexIterator &b) noexcept {
        return a.index_ > b.index_;
    }
    friend bool operator<=(const IndexIterator &a, const IndexIterator &b) noexcept {
        return a.index_ <= b.index_;
    }
    friend bool operator>=(const IndexIterator &a, const IndexIterator &b) noexcept {
        return a.index_ >= b.index_;
    }

private:
    Source source_{};
    uint32_t index_ = 0;
};

/* Element i of a source of count elements, or none: never asks past the
 * count. */
template <class Value, class Source>
Maybe<Value> checkedAt(const Source &source, uint32_t count, size_t i) noexcept {
    return i < count ? Maybe<Value>(source[static_cast<uint32_t>(i)]) : Maybe<Value>();
}

} // namespace detail

/* ======================================================================
 * Names of the bits of type words and flag words
 * ====================================================================== */

/* BitName, typeWordBitNames and exeInfoBitNames: tarn_ci_bit_names.hpp. */

namespace detail {
inline void appendHex(std::string &out, uint64_t value) noexcept {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    out += buffer;
}
} // namespace detail

/* The names of the bits set in word, in table order, joined by '|'; the set
 * bits that no entry names come last as one hex mask ("0x7fffffffffffff00");
 * "0" when no bit is set. */
template <size_t N> std::string bitNames(uint64_t word, const BitName (&table)[N]) noexcept {
    std::string out;
    uint64_t named = 0;
    for (const BitName &bit : table) {
        named |= bit.mask;
        if ((word & bit.mask) != 0) {
            if (!out.empty()) {
                out += '|';
            }
            out += bit.name;
        }
    }
    if (const uint64_t rest = word & ~named) {
        if (!out.empty()) {
            out += '|';
        }
        detail::appendHex(out, rest);
    }
    return out.empty() ? std::string("0") : out;
}

namespace detail {
/* "0x421 CI_TY_UNSIGNED|CI_TY_INT32|CI_TY_POINTER"; the hex word alone when
 * no bit is set. */
template <size_t N> std::string wordText(uint64_t word, const BitName (&table)[N]) noexcept {
    std::string out;
    appendHex(out, word);
    if (word != 0) {
        out += ' ';
        out += bitNames(word, table);
    }
    return out;
}
} // namespace detail

/* An execution-info flag word (CI_EXFB_*) for printing and testing bits. */
class ExeInfoFlags {
public:
    constexpr ExeInfoFlags() noexcept = default;
    constexpr explicit ExeInfoFlags(uint64_t word) noexcept : word_(word) {}

    constexpr uint64_t word() const noexcept { return word_; }
    constexpr bool has(uint64_t bits) const noexcept { return (word_ & bits) == bits; }

    friend constexpr bool operator==(ExeInfoFlags a, ExeInfoFlags b) noexcept {
        return a.word_ == b.word_;
    }
    friend constexpr bool operator!=(ExeInfoFlags a, ExeInfoFlags b) noexcept {
        return a.word_ != b.word_;
    }

private:
    uint64_t word_ = 0;
};

/* "0x6 CI_EXFB_HAS_ASYNC_COPY|CI_EXFB_HAS_EDMA" */
inline std::string to_string(ExeInfoFlags flags) noexcept {
    return detail::wordText(flags.word(), exeInfoBitNames);
}
inline std::ostream &operator<<(std::ostream &out, ExeInfoFlags flags) {
    return out << to_string(flags);
}

/* ======================================================================
 * Probes on a device binary
 * ====================================================================== */

/* The C word itself, for callers that print or compare it: all ones where
 * exeInfo has none (and reads as every flag set). */
[[nodiscard]] inline uint64_t exeInfoOrAllOnes(ByteView binary) noexcept {
    return detail::fits32(binary)
               ? _ciGetExeInfo(binary.data(), static_cast<uint32_t>(binary.size()))
               : ~uint64_t{0};
}
/* The C answer itself: 0 where binaryVersion has none. */
[[nodiscard]] inline int binaryVersionOrZero(ByteView binary) noexcept {
    return detail::fits32(binary)
               ? _ciGetBinaryVersion(binary.data(), static_cast<uint32_t>(binary.size()))
               : 0;
}

/* _ciGetExeInfo: the execution-info flag word (CI_EXFB_*), or none when the
 * binary does not load or has no usable build attributes, and for a view of
 * 4 GiB or more. */
inline Maybe<uint64_t> exeInfo(ByteView binary) noexcept {
    const uint64_t word = exeInfoOrAllOnes(binary);
    return word != ~uint64_t{0} ? Maybe<uint64_t>(word) : Maybe<uint64_t>();
}
/* _ciGetBinaryVersion: 1 or 2, or none when the binary does not load, has
 * no attributes or an unknown version, and for a view of 4 GiB or more. */
inline Maybe<int> binaryVersion(ByteView binary) noexcept {
    const int version = binaryVersionOrZero(binary);
    return version != 0 ? Maybe<int>(version) : Maybe<int>();
}

/* _ciPrintExeInfo: the flag word and its bit names as "[C+I] " lines on
 * stdout. */
inline void printExeInfo(uint64_t exeInfoFlag) noexcept {
    _ciPrintExeInfo(exeInfoFlag);
}

/* ======================================================================
 * Arguments and functions
 * ====================================================================== */

/* One kernel argument: its type word and what the word says. */
class Argument {
public:
    constexpr Argument() noexcept = default;
    constexpr explicit Argument(uint64_t typeWord) noexcept : type_(typeWord) {}

    constexpr uint64_t type() const noexcept { return type_; }
    /* ciGetTySize: bytes the argument occupies; 0 for a word that gives no size. */
    uint32_t size() const noexcept { return ciGetTySize(type_); }

    constexpr bool has(uint64_t bits) const noexcept { return (type_ & bits) == bits; }
    constexpr bool isPointer() const noexcept { return has(CI_TY_POINTER); }
    constexpr bool isByValue() const noexcept { return has(CI_TY_BY_VALUE); }
    constexpr bool isFloat() const noexcept { return has(CI_TY_FLOAT); }
    constexpr bool isUnsigned() const noexcept { return has(CI_TY_UNSIGNED); }
    constexpr bool isUnknown() const noexcept { return has(CI_TY_UNKNOWN); }
    constexpr bool isH32() const noexcept { return has(CI_TY_H32); }
    constexpr bool isJ64() const noexcept { return has(CI_TY_J64); }
    /* Width in bits named by CI_TY_INT8 to CI_TY_INT64 (8, 16, 32 or 64), the
     * highest one set as ciGetTySize reads them; 0 when none is set. */
    constexpr unsigned intWidth() const noexcept {
        return has(CI_TY_INT64)   ? 64u
               : has(CI_TY_INT32) ? 32u
               : has(CI_TY_INT16) ? 16u
               : has(CI_TY_INT8)  ? 8u
                                  : 0u;
    }

    /* Equal when the type words are. */
    friend constexpr bool operator==(Argument a, Argument b) noexcept { return a.type_ == b.type_; }
    friend constexpr bool operator!=(Argument a, Argument b) noexcept { return a.type_ != b.type_; }

private:
    uint64_t type_ = 0;
};

/* "0x421 CI_TY_UNSIGNED|CI_TY_INT32|CI_TY_POINTER" */
inline std::string to_string(Argument argument) noexcept {
    return detail::wordText(argument.type(), typeWordBitNames);
}
inline std::ostream &operator<<(std::ostream &out, Argument argument) {
    return out << to_string(argument);
}

/* The arguments of one function, in order, each read with
 * ciGetArgOutInfo. Borrows from the record, so it may outlive the Function
 * or the owner object it came from (not the record). */
class ArgumentRange {
public:
    using iterator = detail::IndexIterator<ArgumentRange, Argument>;
    using const_iterator = iterator;

    ArgumentRange() noexcept = default;
    /* Null argTypes gives an empty range whatever count says. */
    ArgumentRange(const uint64_t *argTypes, uint32_t count) noexcept
        : argTypes_(argTypes), count_(argTypes != nullptr ? count : 0) {}

    uint32_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    /* Unchecked: keep i below size(). */
    Argument operator[](uint32_t i) const noexcept {
        CiArgOutInfo info{};
        ciGetArgOutInfo(&info, argTypes_, i);
        return Argument(info.argType);
    }
    /* Argument i, or none when i is not below size(). */
    Maybe<Argument> at(size_t i) const noexcept {
        return detail::checkedAt<Argument>(*this, count_, i);
    }
    iterator begin() const noexcept { return iterator(*this, 0); }
    iterator end() const noexcept { return iterator(*this, count_); }

private:
    const uint64_t *argTypes_ = nullptr;
    uint32_t count_ = 0;
};

/* One kernel function, read with ciGetFuncOutInfo. */
class Function {
public:
    Function() noexcept = default;
    Function(const CiFuncOut *funcs, uint32_t index) noexcept {
        ciGetFuncOutInfo(&info_, funcs, index);
    }

    /* Always the library's "kernel_entry"; null for a default Function. */
    const char *name() const noexcept { return info_.name; }
    uint32_t argCount() const noexcept { return info_.argCount; }
    ArgumentRange args() const noexcept { return ArgumentRange(info_.argTypes, info_.argCount); }

private:
    CiFuncOutInfo info_{};
};

/* The functions of one compile output; borrows from the record. */
class FunctionRange {
public:
    using iterator = detail::IndexIterator<FunctionRange, Function>;
    using const_iterator = iterator;

    FunctionRange() noexcept = default;
    /* Null funcs gives an empty range whatever count says. */
    FunctionRange(const CiFuncOut *funcs, uint32_t count) noexcept
        : funcs_(funcs), count_(funcs != nullptr ? count : 0) {}

    uint32_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    /* Unchecked: keep i below size(). */
    Function operator[](uint32_t i) const noexcept { return Function(funcs_, i); }
    /* Function i, or none when i is not below size(). */
    Maybe<Function> at(size_t i) const noexcept {
        return detail::checkedAt<Function>(*this, count_, i);
    }
    iterator begin() const noexcept { return iterator(*this, 0); }
    iterator end() const noexcept { return iterator(*this, count_); }

private:
    const CiFuncOut *funcs_ = nullptr;
    uint32_t count_ = 0;
};

/* One compile output, borrowed and read-only; may be empty (a null entry). */
class CompileOutView {
public:
    CompileOutView() noexcept = default;
    explicit CompileOutView(const CiCompileOut *compileOut) noexcept : out_(compileOut) {}

    explicit operator bool() const noexcept { return out_ != nullptr; }
    const CiCompileOut *get() const noexcept { return out_; }
    /* The caller's value stamped by the last serialization or read; null
     * for an empty view. */
    void *userData() const noexcept { return out_ != nullptr ? out_->userData : nullptr; }
    /* ciGetCompileOutInfo: none for an empty view or a null funcs. */
    FunctionRange functions() const noexcept {
        if (out_ == nullptr || out_->funcs == nullptr) {
            return FunctionRange();
        }
        CiCompileOutInfo info{};
        ciGetCompileOutInfo(&info, out_);
        return FunctionRange(info.funcs, info.funcCount);
    }

private:
    const CiCompileOut *out_ = nullptr;
};

/* ======================================================================
 * Compile-output lists
 * ====================================================================== */

namespace detail {
/* The entries of a list record, by index. */
struct ListEntries {
    const CiCompileOutList *list = nullptr;
    CompileOutView operator[](uint32_t i) const noexcept {
        return CompileOutView(ciGetCompileOut(list, i));
    }
};
} // namespace detail

/* Owns a CiCompileOutList and every compile output in it; releases them with
 * ciFreeCompileOutList. Its views and iterators borrow from the record, so
 * they survive a move of the owner; none can be taken from a temporary. */
class [[nodiscard]] CompileOutList {
public:
    using iterator = detail::IndexIterator<detail::ListEntries, CompileOutView>;
    using const_iterator = iterator;

    CompileOutList() noexcept = default;
    /* Adopts a list from the platform allocator (ciNewCompileOutList, or a
     * read into a calloc'd record). */
    explicit CompileOutList(CiCompileOutList *list) noexcept : list_(list) {}
    CompileOutList(CompileOutList &&other) noexcept : list_(other.list_) { other.list_ = nullptr; }
    CompileOutList &operator=(CompileOutList &&other) noexcept {
        if (this != &other) {
            reset();
            list_ = other.list_;
            other.list_ = nullptr;
        }
        return *this;
    }
    CompileOutList(const CompileOutList &) = delete;
    CompileOutList &operator=(const CompileOutList &) = delete;
    ~CompileOutList() { reset(); }

    /* ciNewCompileOutList: `count` null entries; empty when memory runs out. */
    static CompileOutList create(uint32_t count) noexcept {
        return CompileOutList(ciNewCompileOutList(count));
    }

    explicit operator bool() const noexcept { return list_ != nullptr; }
    CiCompileOutList *get() &noexcept { return list_; }
    const CiCompileOutList *get() const &noexcept { return list_; }
    const CiCompileOutList *get() const && = delete;
    /* Gives up ownership: the caller releases with ciFreeCompileOutList. */
    [[nodiscard]] CiCompileOutList *release() noexcept {
        CiCompileOutList *list = list_;
        list_ = nullptr;
        return list;
    }
    void reset() noexcept { ciFreeCompileOutList(&list_); }

    /* ciGetCompileOutCount; 0 for an empty owner. */
    uint32_t size() const noexcept { return ciGetCompileOutCount(list_); }
    bool empty() const noexcept { return size() == 0; }
    /* ciGetCompileOut: an empty view when i is not below size(). */
    CompileOutView operator[](uint32_t i) const &noexcept { return entries()[i]; }
    CompileOutView operator[](uint32_t i) const && = delete;
    /* Entry i (an empty view for a null entry), or none when i is not below
     * size(). */
    Maybe<CompileOutView> at(size_t i) const &noexcept {
        return detail::checkedAt<CompileOutView>(entries(), size(), i);
    }
    Maybe<CompileOutView> at(size_t i) const && = delete;
    iterator begin() const &noexcept { return iterator(entries(), 0); }
    iterator begin() const && = delete;
    iterator end() const &noexcept { return iterator(entries(), size()); }
    iterator end() const && = delete;

    /* The list as bytes, each compile output's userData left as it was (see
     * serialize); empty for an empty owner or on failure. */
    [[nodiscard]] std::vector<uint8_t> serialize() const noexcept;

private:
    detail::ListEntries entries() const noexcept { return detail::ListEntries{list_}; }

    CiCompileOutList *list_ = nullptr;
};

/* ======================================================================
 * Link outputs and their service handles
 * ====================================================================== */

/* The device ELF service's release entry point (tarnELFFree). */
using ElfFreeFn = TarnELFFreeFn;

namespace detail {

/* The live service handles of one link output's record, in a block the
 * LinkOut allocates with its first handle: it moves with the record, not
 * with the owner. */
struct HandleCount {
    std::atomic<uint32_t> live{0};
};

/* Called when a record would go while a service handle still reads it. */
[[noreturn]] inline void handleOutlivesRecord() noexcept {
    std::fputs("tarn_ci: an ElfHandle outlives the LinkOut record it came from\n", stderr);
    std::abort();
}

/* tarnELFFree of the service the library opened (it is open once a kernel
 * was created); null when the service is not loaded or lacks it. The
 * library keeps its own reference, so the function stays valid after this
 * one is dropped. */
inline ElfFreeFn serviceFree() noexcept {
    void *service = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY | RTLD_NOLOAD);
    if (service == nullptr) {
        return nullptr;
    }
    const auto freeFn = reinterpret_cast<ElfFreeFn>(dlsym(service, TARN_ELF_FREE_NAME));
    dlclose(service);
    return freeFn;
}

} // namespace detail

/* Owns one handle from ciGetLinkOutELF and releases it through the service.
 *
 * The handle reads the link output's kept copy of the binary, so it must be
 * released before that record. The record's count of live handles enforces
 * it: a LinkOut that releases, resets, gives up or is assigned over a record
 * with a live handle stops the program with a message, in every build.
 * Moving the LinkOut or the handle is fine. */
class [[nodiscard]] ElfHandle {
public:
    ElfHandle() noexcept = default;
    ElfHandle(ElfHandle &&other) noexcept
        : elf_(other.elf_), free_(other.free_), count_(other.count_) {
        other.elf_ = nullptr;
        other.count_ = nullptr;
    }
    ElfHandle &operator=(ElfHandle &&other) noexcept {
        if (this != &other) {
            reset();
            elf_ = other.elf_;
            free_ = other.free_;
            count_ = other.count_;
            other.elf_ = nullptr;
            other.count_ = nullptr;
        }
        return *this;
    }
    ElfHandle(const ElfHandle &) = delete;
    ElfHandle &operator=(const ElfHandle &) = delete;
    ~ElfHandle() { reset(); }

    explicit operator bool() const noexcept { return elf_ != nullptr; }
    /* The service's handle; its functions take it non-const. */
    TARNELF *get() const &noexcept { return elf_; }
    TARNELF *get() const && = delete;
    /* Releases the handle through the service now. */
    void reset() noexcept {
        if (elf_ != nullptr) {
            free_(elf_);
            elf_ = nullptr;
            count_->live.fetch_sub(1, std::memory_order_release);
            count_ = nullptr;
        }
    }

private:
    friend class LinkOut;
    ElfHandle(TARNELF *elf, ElfFreeFn freeFn, detail::HandleCount *count) noexcept
        : elf_(elf), free_(freeFn), count_(count) {
        count_->live.fetch_add(1, std::memory_order_relaxed);
    }

    TARNELF *elf_ = nullptr;
    ElfFreeFn free_ = nullptr;
    detail::HandleCount *count_ = nullptr;
};

/* Owns a CiLinkOut with everything that hangs from it; releases it with
 * ciFreeLinkOut. Queries on an empty owner answer as the C queries do for a
 * null record: zero sizes, empty views, no functions. A const LinkOut gives
 * read-only views only; nothing can be read from a temporary one. */
class [[nodiscard]] LinkOut {
public:
    LinkOut() noexcept = default;
    /* Adopts a link output that _ciCreateKernelWithBinary made. */
    explicit LinkOut(CiLinkOut *linkOut) noexcept : linkOut_(linkOut) {}
    LinkOut(LinkOut &&other) noexcept
        : linkOut_(other.linkOut_), handles_(other.handles_.exchange(nullptr)) {
        other.linkOut_ = nullptr;
    }
    LinkOut &operator=(LinkOut &&other) noexcept {
        if (this != &other) {
            reset();
            linkOut_ = other.linkOut_;
            handles_.store(other.handles_.exchange(nullptr));
            other.linkOut_ = nullptr;
        }
        return *this;
    }
    LinkOut(const LinkOut &) = delete;
    LinkOut &operator=(const LinkOut &) = delete;
    ~LinkOut() { reset(); }

    explicit operator bool() const noexcept { return linkOut_ != nullptr; }
    CiLinkOut *get() &noexcept { return linkOut_; }
    const CiLinkOut *get() const &noexcept { return linkOut_; }
    const CiLinkOut *get() const && = delete;
    /* Gives up ownership: the caller releases with ciFreeLinkOut. */
    [[nodiscard]] CiLinkOut *release() noexcept {
        dropHandleCount();
        CiLinkOut *linkOut = linkOut_;
        linkOut_ = nullptr;
        return linkOut;
    }
    void reset() noexcept {
        dropHandleCount();
        ciFreeLinkOut(&linkOut_);
    }

    /* ciGetLinkOutInfo: the sizes, every other byte of the record zero. */
    CiLinkOutInfo sizes() const noexcept {
        CiLinkOutInfo info{};
        ciGetLinkOutInfo(&info, linkOut_);
        return info;
    }
    /* The kernel code, the constant pool and the local-data image, borrowed
     * from the record. */
    ByteView code() const &noexcept { return detail::view(ciGetLinkOutInstrBuf(linkOut_)); }
    ByteView code() const && = delete;
    ByteView constPool() const &noexcept { return detail::view(ciGetLinkOutConstPool(linkOut_)); }
    ByteView constPool() const && = delete;
    ByteView localData() const &noexcept { return detail::view(ciGetLinkOutLocal(linkOut_)); }
    ByteView localData() const && = delete;
    /* ciGetLinkOutELFSize: the kept copy's size (low 32 bits). */
    uint32_t elfSize() const noexcept { return ciGetLinkOutELFSize(linkOut_); }

    /* ciGetBinaryCompileOut: the kernel's one compile output. */
    CompileOutView compileOut() const &noexcept {
        return CompileOutView(ciGetBinaryCompileOut(linkOut_));
    }
    CompileOutView compileOut() const && = delete;
    FunctionRange functions() const &noexcept { return compileOut().functions(); }
    FunctionRange functions() const && = delete;
    /* The compile-output list, still owned by this link output. Serializing
     * it with a stamp writes userData into its compile output, so only a
     * non-const LinkOut hands it out mutable. */
    CiCompileOutList *compileOuts() &noexcept {
        return linkOut_ != nullptr ? linkOut_->compileOuts : nullptr;
    }
    const CiCompileOutList *compileOuts() const &noexcept {
        return linkOut_ != nullptr ? linkOut_->compileOuts : nullptr;
    }
    const CiCompileOutList *compileOuts() const && = delete;
    /* The compile-output list as bytes, its userData left as it was (see
     * serialize); empty for an empty owner or on failure. */
    [[nodiscard]] std::vector<uint8_t> serialize() const noexcept;

    /* ciGetLinkOutELF: a fresh service handle on the kept copy, released
     * through the service's tarnELFFree, which the layer finds itself (with
     * dlopen and dlsym). Several threads may call it on one owner at once.
     * Empty when the owner is empty, the service's tarnELFFree cannot be
     * found (a handle nobody could release is never made), memory for the
     * record's handle count runs out, or the service rejects the image. */
    ElfHandle loadElf() const &noexcept { return loadElf(detail::serviceFree()); }
    /* The same, released through freeFn, the caller's own tarnELFFree;
     * empty when freeFn is null. */
    ElfHandle loadElf(ElfFreeFn freeFn) const &noexcept {
        if (linkOut_ == nullptr || freeFn == nullptr) {
            return ElfHandle();
        }
        detail::HandleCount *count = handleCount();
        if (count == nullptr) {
            return ElfHandle();
        }
        TARNELF *elf = ciGetLinkOutELF(linkOut_);
        return elf != nullptr ? ElfHandle(elf, freeFn, count) : ElfHandle();
    }
    ElfHandle loadElf() const && = delete; // the handle would outlive its record
    ElfHandle loadElf(ElfFreeFn freeFn) const && = delete;
    /* Handles from loadElf() on this record not yet released. */
    uint32_t liveElfHandles() const noexcept {
        const detail::HandleCount *count = handles_.load(std::memory_order_acquire);
        return count != nullptr ? count->live.load(std::memory_order_acquire) : 0;
    }

private:
    /* The record's handle count, made by the first loadElf; when two make
     * it at once, one block wins and the other goes. */
    detail::HandleCount *handleCount() const noexcept {
        detail::HandleCount *count = handles_.load(std::memory_order_acquire);
        if (count != nullptr) {
            return count;
        }
        auto *made = new (std::nothrow) detail::HandleCount();
        if (made == nullptr) {
            return nullptr;
        }
        if (handles_.compare_exchange_strong(count, made, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
            return made;
        }
        delete made;
        return count;
    }
    void dropHandleCount() noexcept {
        if (detail::HandleCount *count = handles_.exchange(nullptr)) {
            if (count->live.load(std::memory_order_acquire) != 0) {
                detail::handleOutlivesRecord();
            }
            delete count;
        }
    }

    CiLinkOut *linkOut_ = nullptr;
    mutable std::atomic<detail::HandleCount *> handles_{nullptr};
};

/* _ciCreateKernelWithBinary: the binary is copied whole and not kept. Empty
 * when the binary is empty or rejected, or memory runs out. */
inline LinkOut createKernel(ByteView binary) noexcept {
    CiLinkOut *linkOut = nullptr;
    if (_ciCreateKernelWithBinary(binary.data(), binary.size(), &linkOut) != 1) {
        return LinkOut();
    }
    return LinkOut(linkOut);
}

/* ======================================================================
 * Streams and serialization
 * ====================================================================== */

/* The release function that matches a CiAllocFn. */
using FreeFn = void (*)(void *);

namespace detail {
inline void freeWithStdFree(void *block) noexcept {
    std::free(block);
}
} // namespace detail

/* Owns a block flushed from a write stream and releases it with the free
 * function that matches the stream's allocation function. Empty when the
 * write or the flush failed. */
class [[nodiscard]] AllocatedBytes {
public:
    AllocatedBytes() noexcept = default;
    /* Adopts size bytes at data, released with freeFn. */
    AllocatedBytes(void *data, uint32_t size, FreeFn freeFn) noexcept
        : data_(data), size_(data != nullptr ? size : 0), free_(freeFn) {}
    AllocatedBytes(AllocatedBytes &&other) noexcept
        : data_(other.data_), size_(other.size_), free_(other.free_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    AllocatedBytes &operator=(AllocatedBytes &&other) noexcept {
        if (this != &other) {
            reset();
            data_ = other.data_;
            size_ = other.size_;
            free_ = other.free_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    AllocatedBytes(const AllocatedBytes &) = delete;
    AllocatedBytes &operator=(const AllocatedBytes &) = delete;
    ~AllocatedBytes() { reset(); }

    explicit operator bool() const noexcept { return data_ != nullptr; }
    uint32_t size() const noexcept { return size_; }
    const uint8_t *data() const &noexcept { return static_cast<const uint8_t *>(data_); }
    const uint8_t *data() const && = delete;
    ByteView view() const &noexcept { return ByteView(data(), size_); }
    ByteView view() const && = delete;
    /* The function that releases the block. */
    FreeFn freeFunction() const noexcept { return free_; }
    /* Gives up ownership: the caller releases with freeFunction(). */
    [[nodiscard]] void *release() noexcept {
        void *data = data_;
        data_ = nullptr;
        size_ = 0;
        return data;
    }
    void reset() noexcept {
        if (data_ != nullptr) {
            free_(data_);
            data_ = nullptr;
            size_ = 0;
        }
    }

private:
    void *data_ = nullptr;
    uint32_t size_ = 0;
    FreeFn free_ = nullptr;
};

namespace detail {

/* ciSerializeCompileOutList on a write stream, leaving every compile
 * output's userData as it was. The C function stamps one value into every
 * compile output it writes, so the list is handed to it mutable and each
 * value is written back: the records are left as they were found, though
 * written to meanwhile (the C thread rule holds). When every compile output
 * holds the same value, that value is the stamp and nothing is kept aside. */
inline uint32_t writeKeepingUserData(CiReadWriteStream *stream,
                                     const CiCompileOutList *constList) noexcept {
    // The library's records are never const objects; only userData changes.
    auto *list =
        const_cast<CiCompileOutList *>(constList); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    const uint32_t count = ciGetCompileOutCount(list);
    void *common = nullptr;
    bool same = true;
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
        if (const CiCompileOut *out = ciGetCompileOut(list, i)) {
            same = same && (first || out->userData == common);
            common = out->userData;
            first = false;
        }
    }
    if (same) {
        return ciSerializeCompileOutList(stream, common, list);
    }
    std::vector<void *> kept(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (const CiCompileOut *out = ciGetCompileOut(list, i)) {
            kept[i] = out->userData;
        }
    }
    const uint32_t written = ciSerializeCompileOutList(stream, nullptr, list);
    for (uint32_t i = 0; i < count; ++i) {
        if (CiCompileOut *out = ciGetCompileOut(list, i)) {
            out->userData = kept[i];
        }
    }
    return written;
}

} // namespace detail

/* Owns a write stream; destroys it with ciFreeReadWriteStream. */
class [[nodiscard]] WriteStream {
public:
    WriteStream() noexcept = default;
    WriteStream(WriteStream &&other) noexcept : stream_(other.stream_), free_(other.free_) {
        other.stream_ = nullptr;
    }
    WriteStream &operator=(WriteStream &&other) noexcept {
        if (this != &other) {
            reset();
            stream_ = other.stream_;
            free_ = other.free_;
            other.stream_ = nullptr;
        }
        return *this;
    }
    WriteStream(const WriteStream &) = delete;
    WriteStream &operator=(const WriteStream &) = delete;
    ~WriteStream() { reset(); }

    /* ciCreateWriteStream: flushed blocks come from malloc. Empty when
     * memory runs out. */
    static WriteStream create() noexcept { return create(nullptr, nullptr); }
    /* Flushed blocks come from allocFn and are released with freeFn, its
     * match; both null means malloc and free. Empty when only one is given
     * (a block nobody could release is never made) or memory runs out. */
    static WriteStream create(CiAllocFn allocFn, FreeFn freeFn) noexcept {
        WriteStream stream;
        if ((allocFn == nullptr) != (freeFn == nullptr)) {
            return stream;
        }
        stream.stream_ = ciCreateWriteStream(allocFn);
        stream.free_ = freeFn != nullptr ? freeFn : detail::freeWithStdFree;
        return stream;
    }

    explicit operator bool() const noexcept { return stream_ != nullptr; }
    CiReadWriteStream *get() const &noexcept { return stream_; }
    CiReadWriteStream *get() const && = delete;
    void reset() noexcept {
        ciFreeReadWriteStream(stream_);
        stream_ = nullptr;
    }

    /* ciSerializeCompileOutList: appends the list, then stamps userData into
     * each of its compile outputs. Bytes written; 0 when the stream is empty
     * or has failed (its flush then gives nothing). */
    uint32_t write(CiCompileOutList *list, void *userData) noexcept {
        return stream_ != nullptr ? ciSerializeCompileOutList(stream_, userData, list) : 0;
    }
    /* The same, leaving each compile output's userData as it was (values
     * that differ between compile outputs are kept in a std::vector
     * meanwhile); a const list is left as it was found. */
    uint32_t write(const CiCompileOutList *list) noexcept {
        return stream_ != nullptr ? detail::writeKeepingUserData(stream_, list) : 0;
    }
    /* ciFlushWriteStream: every byte written so far, in a new block. */
    [[nodiscard]] AllocatedBytes flush() noexcept {
        uint32_t size = 0;
        void *data = stream_ != nullptr ? ciFlushWriteStream(stream_, &size) : nullptr;
        return AllocatedBytes(data, size, free_);
    }

private:
    CiReadWriteStream *stream_ = nullptr;
    FreeFn free_ = nullptr;
};

/* Owns a read stream over borrowed bytes; destroys it with
 * ciFreeReadWriteStream. The bytes must stay valid and unchanged while the
 * stream lives. */
class [[nodiscard]] ReadStream {
public:
    ReadStream() noexcept = default;
    ReadStream(ReadStream &&other) noexcept : stream_(other.stream_), consumed_(other.consumed_) {
        other.stream_ = nullptr;
        other.consumed_ = 0;
    }
    ReadStream &operator=(ReadStream &&other) noexcept {
        if (this != &other) {
            reset();
            stream_ = other.stream_;
            consumed_ = other.consumed_;
            other.stream_ = nullptr;
            other.consumed_ = 0;
        }
        return *this;
    }
    ReadStream(const ReadStream &) = delete;
    ReadStream &operator=(const ReadStream &) = delete;
    ~ReadStream() { reset(); }

    /* ciCreateReadStream. Empty when memory runs out, and for a view of
     * 4 GiB or more (a stream holds less). */
    static ReadStream create(ByteView bytes TARN_CI_HPP_LIFETIMEBOUND) noexcept {
        ReadStream stream;
        if (detail::fits32(bytes)) {
            stream.stream_ = ciCreateReadStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        return stream;
    }

    explicit operator bool() const noexcept { return stream_ != nullptr; }
    CiReadWriteStream *get() const &noexcept { return stream_; }
    CiReadWriteStream *get() const && = delete;
    void reset() noexcept {
        ciFreeReadWriteStream(stream_);
        stream_ = nullptr;
        consumed_ = 0;
    }

    /* ciSerializeCompileOutList into a zeroed list record from calloc, so
     * that the list's own release serves on success and on failure alike: the
     * next list in the stream, with userData in every compile output. Empty
     * when the bytes are damaged or truncated, or memory runs out; the stream
     * has failed for good then. */
    [[nodiscard]] CompileOutList read(void *userData = nullptr) noexcept {
        if (stream_ == nullptr) {
            return CompileOutList();
        }
        CompileOutList list(
            static_cast<CiCompileOutList *>(std::calloc(1, sizeof(CiCompileOutList))));
        if (!list) {
            return list;
        }
        const uint32_t n = ciSerializeCompileOutList(stream_, userData, list.get());
        if (n == 0) {
            return CompileOutList(); // the walk left count 0 and null items: only the record
                                     // goes
        }
        consumed_ += n;
        return list;
    }
    /* Bytes taken by the lists read so far. */
    uint64_t consumed() const noexcept { return consumed_; }

private:
    CiReadWriteStream *stream_ = nullptr;
    uint64_t consumed_ = 0;
};

namespace detail {
inline std::vector<uint8_t> bytesOf(const AllocatedBytes &block) {
    return std::vector<uint8_t>(block.data(), block.data() + block.size());
}
} // namespace detail

/* One list into bytes, through a write stream of its own; userData is
 * stamped into each compile output after it is written. Empty when the list
 * cannot be written or memory for the stream runs out. */
[[nodiscard]] inline std::vector<uint8_t> serialize(CiCompileOutList *list,
                                                    void *userData) noexcept {
    WriteStream stream = WriteStream::create();
    return stream.write(list, userData) != 0 ? detail::bytesOf(stream.flush())
                                             : std::vector<uint8_t>();
}
/* The same, leaving each compile output's userData as it was; a const list
 * is left as it was found (see WriteStream::write). */
[[nodiscard]] inline std::vector<uint8_t> serialize(const CiCompileOutList *list) noexcept {
    WriteStream stream = WriteStream::create();
    return stream.write(list) != 0 ? detail::bytesOf(stream.flush()) : std::vector<uint8_t>();
}

/* The same into one block from allocFn, released with freeFn (both null:
 * malloc and free). Empty on failure, and when only one of the two is
 * given. */
[[nodiscard]] inline AllocatedBytes serializeWith(CiCompileOutList *list, CiAllocFn allocFn,
                                                  FreeFn freeFn, void *userData) noexcept {
    WriteStream stream = WriteStream::create(allocFn, freeFn);
    return stream.write(list, userData) != 0 ? stream.flush() : AllocatedBytes();
}
[[nodiscard]] inline AllocatedBytes serializeWith(const CiCompileOutList *list, CiAllocFn allocFn,
                                                  FreeFn freeFn) noexcept {
    WriteStream stream = WriteStream::create(allocFn, freeFn);
    return stream.write(list) != 0 ? stream.flush() : AllocatedBytes();
}

/* The first list in the bytes, owned; bytes after it are not looked at.
 * Empty when the bytes are damaged or truncated, too long for a stream, or
 * memory runs out; nothing is left allocated then. */
inline CompileOutList readCompileOutList(ByteView bytes, void *userData = nullptr) noexcept {
    ReadStream stream = ReadStream::create(bytes);
    return stream.read(userData);
}

inline std::vector<uint8_t> CompileOutList::serialize() const noexcept {
    return list_ != nullptr ? tarn_ci::serialize(static_cast<const CiCompileOutList *>(list_))
                            : std::vector<uint8_t>();
}
inline std::vector<uint8_t> LinkOut::serialize() const noexcept {
    return tarn_ci::serialize(compileOuts());
}

} // namespace v3
} // namespace tarn_ci

#ifdef TARN_CI_HPP_RANGES
/* The ranges borrow from the record, so their iterators may outlive them;
 * a CompileOutList owns its record and is no view. */
template <> inline constexpr bool std::ranges::enable_borrowed_range<tarn_ci::ByteView> = true;
template <> inline constexpr bool std::ranges::enable_borrowed_range<tarn_ci::ArgumentRange> = true;
template <> inline constexpr bool std::ranges::enable_borrowed_range<tarn_ci::FunctionRange> = true;
template <> inline constexpr bool std::ranges::enable_view<tarn_ci::ByteView> = true;
template <> inline constexpr bool std::ranges::enable_view<tarn_ci::ArgumentRange> = true;
template <> inline constexpr bool std::ranges::enable_view<tarn_ci::FunctionRange> = true;
#endif

#undef TARN_CI_HPP_LIFETIMEBOUND
#undef TARN_CI_HPP_RANGES

#endif /* C++17 or later */
#endif /* TARN_CI_COMPILER_HPP */
