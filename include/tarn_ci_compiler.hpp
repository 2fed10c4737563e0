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
 * changes nothing in its ABI. It lives in the inline namespace tarn_ci::v<N>
 * (tarn_ci::checked_v<N> in checked mode), N being TARN_CI_HPP_VERSION_MAJOR,
 * so that two versions of this header in one program do not merge their
 * inline definitions. Every class has one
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
 *   without exceptions. The CiAllocFn forms (serializeWith, WriteStream
 *   made with an allocation function) use no standard container: every
 *   block they need comes from the caller's functions, and a failure is
 *   their empty result.
 * - const means const: no const member, and no function taking a const
 *   list, writes to the records, not even for a while; two threads may
 *   serialize one const LinkOut or one const list at once.
 * - Owners (LinkOut, CompileOutList, ElfHandle, WriteStream, ReadStream,
 *   AllocatedBytes, and tarn_ci_inspect.hpp's Inspection) are move-only and
 *   nothrow-movable, and may be moved freely: into containers, out of
 *   functions, while views or handles on their record live. A moved-from
 *   owner is empty; an empty owner releases nothing, so no record is ever
 *   released twice. What must be released is [[nodiscard]]. All of them
 *   move, reset and release through one template (detail::Owned).
 * - Views (ByteView, CompileOutView, CompileOutsView, FunctionRange,
 *   Function, ArgumentRange) borrow from the record they were read from,
 *   not from the owner object, and are valid exactly as long as that
 *   record is held, as in the C interface. A borrowed list
 *   (LinkOut::compileOuts()) never becomes an owner. Their iterators are
 *   random-access in C++17 and C++20 alike; they give elements by value
 *   (reference is the value type), so the algorithms that take an
 *   element's address do not compile with them.
 * - Indexing: size(), at() and operator[] take and give size_t. at()
 *   answers a Maybe without a value past the end and never reads there.
 *   operator[] of FunctionRange and ArgumentRange is unchecked (the library
 *   itself reads past the record, where a sanitizer of the caller does not
 *   look); that of a compile-output list answers an empty view.
 * - Refused at compile time: a view, range, buffer or raw pointer taken from
 *   a temporary owner (makeKernel().functions(), readCompileOutList(b)[0]);
 *   an owner made from a borrowed list (CompileOutList l(k.compileOuts()));
 *   a ByteView over elements wider than a byte, or over a container of
 *   them; a string literal or char array taken for bytes
 *   (createKernel("kernel.elf")), a string converted to bytes without
 *   saying so; a probe's result used as its value
 *   (exeInfo(b) & CI_EXFB_HAS_EDMA); a mutable record from a const owner;
 *   copying an owner; this header below C++17.
 * - Still possible in a plain build, and undefined as in C: a view kept
 *   after its owner released the record (reset(), destruction, assignment,
 *   an owner inside a temporary such as maybeKernel()->functions()), a view
 *   of a container that is gone (clang warns where it can see it), indexing
 *   past size() with operator[]. The checked mode catches the first.
 * - Checked mode: define TARN_CI_CHECKED (it is also on where
 *   _GLIBCXX_ASSERTIONS or _GLIBCXX_DEBUG is defined). Every view, range and
 *   iterator taken from an owner then shares a small heap block with it
 *   that says whether the record still lives; any use after the owner let
 *   go of it stops the program with a message that names the view, and so
 *   does value() or * of an empty Maybe. Views of the caller's own memory
 *   (a ByteView of a std::vector) and of a record given up with release()
 *   stay unchecked, as do the views of an owner whose block could not be
 *   allocated. The checked layer lives in an inline namespace of its own
 *   (tarn_ci::checked_v<N>), so checked and plain translation units of one
 *   program each have their own definitions: they work side by side, and
 *   passing a layer type from one to the other fails to link instead of
 *   breaking the one-definition rule. Without the macro nothing of it is
 *   compiled: the plain layer's sizes and code are as before.
 *   TARN_CI_HPP_CHECKED says which layer a unit has (1 or 0).
 * - An ElfHandle must be released before its LinkOut's record; releasing
 *   the record first stops the program, in every build (see ElfHandle).
 * - The C interface's thread rule holds: one record tree or one stream is
 *   used by one thread at a time, except that const reads and
 *   serializations may run at once. LinkOut::loadElf() may also be called
 *   on one owner from several threads at once.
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
#define TARN_CI_HPP_VERSION_MAJOR 4
#define TARN_CI_HPP_VERSION_MINOR 0
#define TARN_CI_HPP_VERSION_PATCH 0
#define TARN_CI_HPP_VERSION_NUMBER                                                                 \
    (TARN_CI_HPP_VERSION_MAJOR * 10000 + TARN_CI_HPP_VERSION_MINOR * 100 +                         \
     TARN_CI_HPP_VERSION_PATCH)

#include <dlfcn.h>

#include <functional>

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

/* The checked mode (see the rules above) and the inline namespace it picks:
 * checked_v<TARN_CI_HPP_VERSION_MAJOR>, else v<TARN_CI_HPP_VERSION_MAJOR>. */
#if defined(TARN_CI_CHECKED) || defined(_GLIBCXX_ASSERTIONS) || defined(_GLIBCXX_DEBUG)
#define TARN_CI_HPP_CHECKED 1
#define TARN_CI_HPP_NAMESPACE checked_v4
#else
#define TARN_CI_HPP_CHECKED 0
#define TARN_CI_HPP_NAMESPACE v4
#endif

namespace tarn_ci {
inline namespace TARN_CI_HPP_NAMESPACE {

/* ======================================================================
 * Checked mode: what a view knows of its owner
 * ====================================================================== */

namespace detail {

/* Stops the program with the layer's message. */
[[noreturn]] inline void stop(const char *message) noexcept {
    std::fprintf(stderr, "tarn_ci: %s\n", message);
    std::abort();
}

#if TARN_CI_HPP_CHECKED
/* Whether an owner still holds its record: shared by the owner and every
 * view taken from it, deleted by the last of them. */
struct Life {
    std::atomic<uint32_t> refs{1};
    std::atomic<bool> alive{true};
};

inline void dropLife(Life *life) noexcept {
    if (life != nullptr && life->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete life;
    }
}

[[noreturn]] inline void stopUseAfterRelease(const char *view) noexcept {
    std::fprintf(stderr, "tarn_ci: %s used after its owner released the record it views\n", view);
    std::abort();
}

/* A view's hold on its owner's Life; none for memory no owner holds. */
class Watch {
public:
    constexpr Watch() noexcept = default;
    explicit Watch(Life *life) noexcept : life_(life) {
        if (life_ != nullptr) {
            life_->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    Watch(const Watch &other) noexcept : Watch(other.life_) {}
    Watch &operator=(const Watch &other) noexcept {
        Watch copy(other);
        std::swap(life_, copy.life_);
        return *this;
    }
    ~Watch() { dropLife(life_); }

    /* Stops the program when the owner let go of the record. */
    constexpr void check(const char *view) const noexcept {
        if (life_ != nullptr && !life_->alive.load(std::memory_order_acquire)) {
            stopUseAfterRelease(view);
        }
    }
    const Watch &watch() const noexcept { return *this; }

private:
    Life *life_ = nullptr;
};

/* The owner's side: the Life is made with the first view (by any thread:
 * views come from const members) and goes with the record. */
class LifeSlot {
public:
    LifeSlot() noexcept = default;
    LifeSlot(LifeSlot &&other) noexcept : life_(other.life_.exchange(nullptr)) {}
    LifeSlot &operator=(LifeSlot &&other) noexcept {
        if (this != &other) {
            retire();
            life_.store(other.life_.exchange(nullptr));
        }
        return *this;
    }
    LifeSlot(const LifeSlot &) = delete;
    LifeSlot &operator=(const LifeSlot &) = delete;
    ~LifeSlot() { retire(); }

    /* A hold for a new view; none (unchecked) when memory runs out. */
    Watch watch() const noexcept {
        Life *life = life_.load(std::memory_order_acquire);
        if (life == nullptr) {
            auto *made = new (std::nothrow) Life();
            if (made == nullptr) {
                return Watch();
            }
            if (life_.compare_exchange_strong(life, made, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
                life = made;
            } else {
                delete made;
            }
        }
        return Watch(life);
    }
    /* The record goes: every view of it stops from now on. */
    void retire() noexcept { let(false); }
    /* The record is given up, not released: its views stay unchecked. */
    void detach() noexcept { let(true); }

private:
    void let(bool alive) noexcept {
        if (Life *life = life_.exchange(nullptr)) {
            life->alive.store(alive, std::memory_order_release);
            dropLife(life);
        }
    }
    mutable std::atomic<Life *> life_{nullptr};
};
#else
/* Plain build: empty, and every call does nothing. */
class Watch {
public:
    constexpr void check(const char *) const noexcept {}
    constexpr const Watch &watch() const noexcept { return *this; }
};
class LifeSlot {
public:
    Watch watch() const noexcept { return Watch(); }
    void retire() noexcept {}
    void detach() noexcept {}
};
#endif

/* ======================================================================
 * Owners: one implementation of moving, resetting and releasing
 * ====================================================================== */

/* A std::atomic pointer that an owner's move may copy: moves are never
 * concurrent with the owner's other uses, only its const members are. */
template <class T> class AtomicPointer {
public:
    AtomicPointer() noexcept = default;
    AtomicPointer(const AtomicPointer &other) noexcept : pointer_(other.load()) {}
    AtomicPointer &operator=(const AtomicPointer &other) noexcept {
        pointer_.store(other.load(), std::memory_order_relaxed);
        return *this;
    }
    ~AtomicPointer() = default;

    T *load() const noexcept { return pointer_.load(std::memory_order_acquire); }
    T *exchange(T *to) noexcept { return pointer_.exchange(to, std::memory_order_acq_rel); }
    /* Sets made when still null; else gives the pointer another set. */
    T *setOnce(T *made) noexcept {
        T *expected = nullptr;
        return pointer_.compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                                std::memory_order_acquire)
                   ? made
                   : expected;
    }

private:
    std::atomic<T *> pointer_{nullptr};
};

/* Move-only ownership of a State: a plain record of handles whose
 * value-initialized form is empty, with held() and release() (which frees
 * what it holds). A move leaves the source empty, a reset or destruction
 * releases once, and views taken through watch() learn when the record
 * goes. */
template <class State> class Owned : private LifeSlot {
public:
    Owned() noexcept = default;
    Owned(Owned &&other) noexcept
        : LifeSlot(std::move(other.slot())), state_(std::exchange(other.state_, State())) {}
    Owned &operator=(Owned &&other) noexcept {
        if (this != &other) {
            reset();
            slot() = std::move(other.slot());
            state_ = std::exchange(other.state_, State());
        }
        return *this;
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { reset(); }

    explicit operator bool() const noexcept { return state_.held(); }
    /* Releases what is held; the owner is empty afterwards. */
    void reset() noexcept {
        retire();
        state_.release();
        state_ = State();
    }

protected:
    explicit Owned(State state) noexcept : state_(state) {}
    /* Gives up what is held without releasing it. */
    State take() noexcept {
        detach();
        return std::exchange(state_, State());
    }
    Watch watch() const noexcept { return LifeSlot::watch(); }

    State state_{};

private:
    LifeSlot &slot() noexcept { return *this; }
};

} // namespace detail

/* ======================================================================
 * Results that may hold no value
 * ====================================================================== */

/* A value or none, read as std::optional reads, without exceptions: in a
 * plain build value() and operator* of an empty Maybe give T{} (0 for a
 * number), never a failure word of the C interface; in checked mode they
 * stop the program. */
template <class T> class [[nodiscard]] Maybe {
public:
    constexpr Maybe() noexcept = default;
    constexpr explicit Maybe(T value) noexcept : value_(value), has_(true) {}

    constexpr bool has_value() const noexcept { return has_; }
    constexpr explicit operator bool() const noexcept { return has_; }
    constexpr T value() const noexcept {
        checked();
        return value_;
    }
    constexpr T operator*() const noexcept {
        checked();
        return value_;
    }
    constexpr const T *operator->() const noexcept TARN_CI_HPP_LIFETIMEBOUND {
        checked();
        return &value_;
    }
    constexpr T value_or(T fallback) const noexcept { return has_ ? value_ : fallback; }

    /* Equal when both are empty or both hold equal values. */
    friend constexpr bool operator==(const Maybe &a, const Maybe &b) noexcept {
        return a.has_ == b.has_ && (!a.has_ || a.value_ == b.value_);
    }
    friend constexpr bool operator!=(const Maybe &a, const Maybe &b) noexcept { return !(a == b); }
    /* With a value, as std::optional: equal only when holding an equal one. */
    friend constexpr bool operator==(const Maybe &a, const T &b) noexcept {
        return a.has_ && a.value_ == b;
    }
    friend constexpr bool operator==(const T &a, const Maybe &b) noexcept { return b == a; }
    friend constexpr bool operator!=(const Maybe &a, const T &b) noexcept { return !(a == b); }
    friend constexpr bool operator!=(const T &a, const Maybe &b) noexcept { return !(b == a); }

private:
    constexpr void checked() const noexcept {
#if TARN_CI_HPP_CHECKED
        if (!has_) {
            detail::stop("value of an empty Maybe");
        }
#endif
    }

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
class ByteView : private detail::Watch {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    constexpr ByteView() noexcept = default;
    /* The empty view, as ByteView() (nullptr has no element type). */
    constexpr ByteView(std::nullptr_t, size_t) noexcept {}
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
    /* Bytes of an owner's record, checked in checked mode. */
    ByteView(const uint8_t *data, size_t size, const detail::Watch &owner) noexcept
        : detail::Watch(owner), data_(data), size_(data != nullptr ? size : 0) {}

    constexpr const uint8_t *data() const noexcept {
        check("ByteView");
        return data_;
    }
    constexpr size_t size() const noexcept {
        check("ByteView");
        return size_;
    }
    constexpr bool empty() const noexcept { return size() == 0; }
    constexpr const uint8_t *begin() const noexcept { return data(); }
    constexpr const uint8_t *end() const noexcept { return data() + size_; }
    /* Unchecked, like operator[] of the standard containers: keep i below size(). */
    constexpr uint8_t operator[](size_t i) const noexcept { return data()[i]; }
    /* Byte i, or none when i is not below size(). */
    constexpr Maybe<uint8_t> at(size_t i) const noexcept {
        return i < size() ? Maybe<uint8_t>(data_[i]) : Maybe<uint8_t>();
    }

    /* Bytes offset to offset + count, cut to the view; empty when offset is
     * past the end. Watched as this view is. */
    ByteView subview(size_t offset, size_t count = npos) const noexcept {
        if (offset >= size()) {
            return ByteView();
        }
        const size_t rest = size_ - offset;
        return ByteView(data_ + offset, count < rest ? count : rest, watch());
    }

    /* Same length and same bytes. */
    friend bool operator==(const ByteView &a, const ByteView &b) noexcept {
        return a.size() == b.size() &&
               (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
    }
    friend bool operator!=(const ByteView &a, const ByteView &b) noexcept { return !(a == b); }

    /* To std::span<const std::byte> under C++20; a template, so that the
     * class is the same in every standard. */
    template <class Span, std::enable_if_t<detail::IsConstByteSpan<Span>::value, int> = 0>
    operator Span() const noexcept { // NOLINT(google-explicit-constructor)
        return Span(reinterpret_cast<const std::byte *>(data()), size_);
    }

private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

namespace detail {

inline ByteView view(CiBuffer buffer, const Watch &owner) noexcept {
    return ByteView(buffer.data, buffer.size, owner);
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
    IndexIterator(Source source, size_t index) noexcept : source_(source), index_(index) {}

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
        index_ = static_cast<size_t>(static_cast<difference_type>(index_) + n);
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
    size_t index_ = 0;
};

/* Element i of a source of count elements, or none: never asks past the
 * count. */
template <class Value, class Source>
Maybe<Value> checkedAt(const Source &source, size_t count, size_t i) noexcept {
    return i < count ? Maybe<Value>(source[i]) : Maybe<Value>();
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
class ArgumentRange : private detail::Watch {
public:
    using iterator = detail::IndexIterator<ArgumentRange, Argument>;
    using const_iterator = iterator;

    ArgumentRange() noexcept = default;
    /* Null argTypes gives an empty range whatever count says. */
    ArgumentRange(const uint64_t *argTypes, uint32_t count,
                  const detail::Watch &owner = detail::Watch()) noexcept
        : detail::Watch(owner), argTypes_(argTypes), count_(argTypes != nullptr ? count : 0) {}

    size_t size() const noexcept {
        check("ArgumentRange");
        return count_;
    }
    bool empty() const noexcept { return size() == 0; }
    /* Unchecked: keep i below size(). */
    Argument operator[](size_t i) const noexcept {
        check("ArgumentRange");
        CiArgOutInfo info{};
        ciGetArgOutInfo(&info, argTypes_, i);
        return Argument(info.argType);
    }
    /* Argument i, or none when i is not below size(). */
    Maybe<Argument> at(size_t i) const noexcept {
        return detail::checkedAt<Argument>(*this, size(), i);
    }
    iterator begin() const noexcept { return iterator(*this, 0); }
    iterator end() const noexcept { return iterator(*this, size()); }

private:
    const uint64_t *argTypes_ = nullptr;
    uint32_t count_ = 0;
};

/* One kernel function, read with ciGetFuncOutInfo. */
class Function : private detail::Watch {
public:
    Function() noexcept = default;
    Function(const CiFuncOut *funcs, size_t index,
             const detail::Watch &owner = detail::Watch()) noexcept
        : detail::Watch(owner) {
        ciGetFuncOutInfo(&info_, funcs, index);
    }

    /* Always the library's "kernel_entry"; null for a default Function. */
    const char *name() const noexcept {
        check("Function");
        return info_.name;
    }
    uint32_t argCount() const noexcept {
        check("Function");
        return info_.argCount;
    }
    ArgumentRange args() const noexcept {
        check("Function");
        return ArgumentRange(info_.argTypes, info_.argCount, watch());
    }

private:
    CiFuncOutInfo info_{};
};

/* The functions of one compile output; borrows from the record. */
class FunctionRange : private detail::Watch {
public:
    using iterator = detail::IndexIterator<FunctionRange, Function>;
    using const_iterator = iterator;

    FunctionRange() noexcept = default;
    /* Null funcs gives an empty range whatever count says. */
    FunctionRange(const CiFuncOut *funcs, uint32_t count,
                  const detail::Watch &owner = detail::Watch()) noexcept
        : detail::Watch(owner), funcs_(funcs), count_(funcs != nullptr ? count : 0) {}

    size_t size() const noexcept {
        check("FunctionRange");
        return count_;
    }
    bool empty() const noexcept { return size() == 0; }
    /* Unchecked: keep i below size(). */
    Function operator[](size_t i) const noexcept {
        check("FunctionRange");
        return Function(funcs_, i, watch());
    }
    /* Function i, or none when i is not below size(). */
    Maybe<Function> at(size_t i) const noexcept {
        return detail::checkedAt<Function>(*this, size(), i);
    }
    iterator begin() const noexcept { return iterator(*this, 0); }
    iterator end() const noexcept { return iterator(*this, size()); }

private:
    const CiFuncOut *funcs_ = nullptr;
    uint32_t count_ = 0;
};

/* One compile output, borrowed and read-only; may be empty (a null entry). */
class CompileOutView : private detail::Watch {
public:
    CompileOutView() noexcept = default;
    explicit CompileOutView(const CiCompileOut *compileOut,
                            const detail::Watch &owner = detail::Watch()) noexcept
        : detail::Watch(owner), out_(compileOut) {}

    explicit operator bool() const noexcept { return get() != nullptr; }
    const CiCompileOut *get() const noexcept {
        check("CompileOutView");
        return out_;
    }
    /* The caller's value stamped by the last serialization or read; null
     * for an empty view. */
    void *userData() const noexcept { return get() != nullptr ? out_->userData : nullptr; }
    /* ciGetCompileOutInfo: none for an empty view or a null funcs. */
    FunctionRange functions() const noexcept {
        if (get() == nullptr || out_->funcs == nullptr) {
            return FunctionRange();
        }
        CiCompileOutInfo info{};
        ciGetCompileOutInfo(&info, out_);
        return FunctionRange(info.funcs, info.funcCount, watch());
    }

private:
    const CiCompileOut *out_ = nullptr;
};

/* ======================================================================
 * Compile-output lists
 * ====================================================================== */

/* A borrowed list record and its entries: what LinkOut::compileOuts()
 * gives, and what a CompileOutList ranges over. It converts to the C
 * record pointer for the C functions, but never becomes an owner: the
 * record stays its owner's. Record is CiCompileOutList (a non-const
 * owner's, which a stamp may write) or const CiCompileOutList. */
template <class Record> class BorrowedCompileOuts : private detail::Watch {
public:
    using iterator = detail::IndexIterator<BorrowedCompileOuts, CompileOutView>;
    using const_iterator = iterator;

    BorrowedCompileOuts() noexcept = default;
    explicit BorrowedCompileOuts(Record *list,
                                 const detail::Watch &owner = detail::Watch()) noexcept
        : detail::Watch(owner), list_(list) {}
    /* A mutable borrow reads as a const one. */
    template <class Other, std::enable_if_t<std::is_same<const Other, Record>::value &&
                                                !std::is_same<Other, Record>::value,
                                            int> = 0>
    // NOLINTNEXTLINE(google-explicit-constructor): as a pointer converts to const
    BorrowedCompileOuts(const BorrowedCompileOuts<Other> &other) noexcept
        : BorrowedCompileOuts(other.get(), other.watch()) {}

    Record *get() const noexcept {
        check("CompileOutsView");
        return list_;
    }
    // NOLINTNEXTLINE(google-explicit-constructor): the C functions take the record
    operator Record *() const noexcept { return get(); }

    /* ciGetCompileOutCount; 0 for none. */
    size_t size() const noexcept { return ciGetCompileOutCount(get()); }
    bool empty() const noexcept { return size() == 0; }
    /* ciGetCompileOut: an empty view when i is not below size(). */
    CompileOutView operator[](size_t i) const noexcept {
        return CompileOutView(ciGetCompileOut(get(), i), watch());
    }
    /* Entry i (an empty view for a null entry), or none when i is not below
     * size(). */
    Maybe<CompileOutView> at(size_t i) const noexcept {
        return detail::checkedAt<CompileOutView>(*this, size(), i);
    }
    iterator begin() const noexcept { return iterator(*this, 0); }
    iterator end() const noexcept { return iterator(*this, size()); }

    using detail::Watch::watch;

private:
    Record *list_ = nullptr;
};
/* A borrowed list that a stamp may write to, and a read-only one. */
using MutableCompileOutsView = BorrowedCompileOuts<CiCompileOutList>;
using CompileOutsView = BorrowedCompileOuts<const CiCompileOutList>;

namespace detail {
/* What a CompileOutList owns. */
struct CompileOutListState {
    CiCompileOutList *list = nullptr;
    bool held() const noexcept { return list != nullptr; }
    void release() noexcept { ciFreeCompileOutList(&list); }
};
} // namespace detail

/* Owns a CiCompileOutList and every compile output in it; releases them with
 * ciFreeCompileOutList. Its views and iterators borrow from the record, so
 * they survive a move of the owner; none can be taken from a temporary. */
class [[nodiscard]] CompileOutList : public detail::Owned<detail::CompileOutListState> {
public:
    using iterator = CompileOutsView::iterator;
    using const_iterator = iterator;

    CompileOutList() noexcept = default;
    /* Adopts a list from the platform allocator (ciNewCompileOutList, or a
     * read into a calloc'd record). */
    explicit CompileOutList(CiCompileOutList *list) noexcept : Owned({list}) {}
    /* A borrowed list stays its owner's: adopting it would release it twice. */
    template <class Record> CompileOutList(BorrowedCompileOuts<Record>) = delete;

    /* ciNewCompileOutList: `count` null entries; empty when memory runs out. */
    static CompileOutList create(uint32_t count) noexcept {
        return CompileOutList(ciNewCompileOutList(count));
    }

    CiCompileOutList *get() &noexcept { return state_.list; }
    const CiCompileOutList *get() const &noexcept { return state_.list; }
    const CiCompileOutList *get() const && = delete;
    /* Gives up ownership: the caller releases with ciFreeCompileOutList. */
    [[nodiscard]] CiCompileOutList *release() noexcept { return take().list; }

    /* The entries, borrowed from this owner's record. */
    CompileOutsView view() const &noexcept { return CompileOutsView(state_.list, watch()); }
    CompileOutsView view() const && = delete;
    /* ciGetCompileOutCount; 0 for an empty owner. */
    size_t size() const noexcept { return ciGetCompileOutCount(state_.list); }
    bool empty() const noexcept { return size() == 0; }
    /* ciGetCompileOut: an empty view when i is not below size(). */
    CompileOutView operator[](size_t i) const &noexcept { return view()[i]; }
    CompileOutView operator[](size_t i) const && = delete;
    /* Entry i (an empty view for a null entry), or none when i is not below
     * size(). */
    Maybe<CompileOutView> at(size_t i) const &noexcept { return view().at(i); }
    Maybe<CompileOutView> at(size_t i) const && = delete;
    iterator begin() const &noexcept { return view().begin(); }
    iterator begin() const && = delete;
    iterator end() const &noexcept { return view().end(); }
    iterator end() const && = delete;

    /* The list as bytes, each compile output's userData left as it was (see
     * serialize); empty for an empty owner or on failure. */
    [[nodiscard]] std::vector<uint8_t> serialize() const noexcept;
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
    stop("an ElfHandle outlives the LinkOut record it came from");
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

/* What an ElfHandle owns: the handle, its release function and the count
 * of its record's live handles. */
struct ElfHandleState {
    TARNELF *elf = nullptr;
    ElfFreeFn free = nullptr;
    HandleCount *count = nullptr;
    bool held() const noexcept { return elf != nullptr; }
    void release() noexcept {
        if (elf != nullptr) {
            free(elf);
            count->live.fetch_sub(1, std::memory_order_release);
        }
    }
};

/* What a LinkOut owns: the record and the count of its live service
 * handles, made by the first loadElf (when two make it at once, one block
 * wins and the other goes). */
struct LinkOutState {
    CiLinkOut *linkOut = nullptr;
    mutable AtomicPointer<HandleCount> handles;

    bool held() const noexcept { return linkOut != nullptr; }
    void release() noexcept {
        dropHandleCount();
        ciFreeLinkOut(&linkOut);
    }
    HandleCount *handleCount() const noexcept {
        if (HandleCount *count = handles.load()) {
            return count;
        }
        auto *made = new (std::nothrow) HandleCount();
        if (made == nullptr) {
            return nullptr;
        }
        HandleCount *count = handles.setOnce(made);
        if (count != made) {
            delete made;
        }
        return count;
    }
    /* The record goes or is given up: no handle may read it any more. */
    void dropHandleCount() noexcept {
        if (HandleCount *count = handles.exchange(nullptr)) {
            if (count->live.load(std::memory_order_acquire) != 0) {
                handleOutlivesRecord();
            }
            delete count;
        }
    }
};

} // namespace detail

/* Owns one handle from ciGetLinkOutELF and releases it through the service.
 *
 * The handle reads the link output's kept copy of the binary, so it must be
 * released before that record. The record's count of live handles enforces
 * it: a LinkOut that releases, resets, gives up or is assigned over a record
 * with a live handle stops the program with a message, in every build.
 * Moving the LinkOut or the handle is fine. */
class [[nodiscard]] ElfHandle : public detail::Owned<detail::ElfHandleState> {
public:
    ElfHandle() noexcept = default;

    /* The service's handle; its functions take it non-const. */
    TARNELF *get() const &noexcept { return state_.elf; }
    TARNELF *get() const && = delete;

private:
    friend class LinkOut;
    ElfHandle(TARNELF *elf, ElfFreeFn freeFn, detail::HandleCount *count) noexcept
        : Owned({elf, freeFn, count}) {
        count->live.fetch_add(1, std::memory_order_relaxed);
    }
};

/* Owns a CiLinkOut with everything that hangs from it; releases it with
 * ciFreeLinkOut. Queries on an empty owner answer as the C queries do for a
 * null record: zero sizes, empty views, no functions. A const LinkOut gives
 * read-only views only; nothing can be read from a temporary one. */
class [[nodiscard]] LinkOut : public detail::Owned<detail::LinkOutState> {
public:
    LinkOut() noexcept = default;
    /* Adopts a link output that _ciCreateKernelWithBinary made. */
    explicit LinkOut(CiLinkOut *linkOut) noexcept : Owned(state(linkOut)) {}

    CiLinkOut *get() &noexcept { return state_.linkOut; }
    const CiLinkOut *get() const &noexcept { return state_.linkOut; }
    const CiLinkOut *get() const && = delete;
    /* Gives up ownership: the caller releases with ciFreeLinkOut. */
    [[nodiscard]] CiLinkOut *release() noexcept {
        detail::LinkOutState taken = take();
        taken.dropHandleCount();
        return taken.linkOut;
    }

    /* ciGetLinkOutInfo: the sizes, every other byte of the record zero. */
    CiLinkOutInfo sizes() const noexcept {
        CiLinkOutInfo info{};
        ciGetLinkOutInfo(&info, state_.linkOut);
        return info;
    }
    /* The kernel code, the constant pool and the local-data image, borrowed
     * from the record. */
    ByteView code() const &noexcept {
        return detail::view(ciGetLinkOutInstrBuf(state_.linkOut), watch());
    }
    ByteView code() const && = delete;
    ByteView constPool() const &noexcept {
        return detail::view(ciGetLinkOutConstPool(state_.linkOut), watch());
    }
    ByteView constPool() const && = delete;
    ByteView localData() const &noexcept {
        return detail::view(ciGetLinkOutLocal(state_.linkOut), watch());
    }
    ByteView localData() const && = delete;
    /* ciGetLinkOutELFSize: the kept copy's size (low 32 bits). */
    uint32_t elfSize() const noexcept { return ciGetLinkOutELFSize(state_.linkOut); }

    /* ciGetBinaryCompileOut: the kernel's one compile output. */
    CompileOutView compileOut() const &noexcept {
        return CompileOutView(ciGetBinaryCompileOut(state_.linkOut), watch());
    }
    CompileOutView compileOut() const && = delete;
    FunctionRange functions() const &noexcept { return compileOut().functions(); }
    FunctionRange functions() const && = delete;
    /* The compile-output list, borrowed: it stays this link output's, and
     * no owner can be made of it. Serializing it with a stamp writes
     * userData into its compile output, so only a non-const LinkOut hands it
     * out mutable. */
    MutableCompileOutsView compileOuts() &noexcept {
        return MutableCompileOutsView(compileOutsRecord(), watch());
    }
    CompileOutsView compileOuts() const &noexcept {
        return CompileOutsView(compileOutsRecord(), watch());
    }
    CompileOutsView compileOuts() const && = delete;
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
        if (state_.linkOut == nullptr || freeFn == nullptr) {
            return ElfHandle();
        }
        detail::HandleCount *count = state_.handleCount();
        if (count == nullptr) {
            return ElfHandle();
        }
        TARNELF *elf = ciGetLinkOutELF(state_.linkOut);
        return elf != nullptr ? ElfHandle(elf, freeFn, count) : ElfHandle();
    }
    ElfHandle loadElf() const && = delete; // the handle would outlive its record
    ElfHandle loadElf(ElfFreeFn freeFn) const && = delete;
    /* Handles from loadElf() on this record not yet released. */
    uint32_t liveElfHandles() const noexcept {
        const detail::HandleCount *count = state_.handles.load();
        return count != nullptr ? count->live.load(std::memory_order_acquire) : 0;
    }

private:
    static detail::LinkOutState state(CiLinkOut *linkOut) noexcept {
        detail::LinkOutState made;
        made.linkOut = linkOut;
        return made;
    }
    CiCompileOutList *compileOutsRecord() const noexcept {
        return state_.linkOut != nullptr ? state_.linkOut->compileOuts : nullptr;
    }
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

namespace detail {
/* What an AllocatedBytes owns. */
struct AllocatedBytesState {
    void *data = nullptr;
    uint32_t size = 0;
    FreeFn free = nullptr;
    bool held() const noexcept { return data != nullptr; }
    void release() noexcept {
        if (data != nullptr) {
            free(data);
        }
    }
};
} // namespace detail

/* Owns a block flushed from a write stream and releases it with the free
 * function that matches the stream's allocation function. Empty when the
 * write or the flush failed. */
class [[nodiscard]] AllocatedBytes : public detail::Owned<detail::AllocatedBytesState> {
public:
    AllocatedBytes() noexcept = default;
    /* Adopts size bytes at data, released with freeFn. */
    AllocatedBytes(void *data, uint32_t size, FreeFn freeFn) noexcept
        : Owned({data, data != nullptr ? size : 0, freeFn}) {}

    size_t size() const noexcept { return state_.size; }
    const uint8_t *data() const &noexcept { return static_cast<const uint8_t *>(state_.data); }
    const uint8_t *data() const && = delete;
    ByteView view() const &noexcept { return ByteView(data(), state_.size, watch()); }
    ByteView view() const && = delete;
    /* The function that releases the block. */
    FreeFn freeFunction() const noexcept { return state_.free; }
    /* Gives up ownership: the caller releases with freeFunction(). */
    [[nodiscard]] void *release() noexcept { return take().data; }
};

namespace detail {

/* The block a keeping write needs, from the caller's allocation function
 * (malloc when none is given) and back to its match. */
struct Allocator {
    CiAllocFn alloc = nullptr;
    FreeFn free = nullptr;
    void *get(size_t size) const noexcept {
        return alloc != nullptr ? alloc(size) : std::malloc(size);
    }
    void put(void *block) const noexcept {
        if (alloc != nullptr) {
            free(block);
        } else {
            std::free(block);
        }
    }
};

/* ciSerializeCompileOutList on a write stream without touching the list:
 * the C function stamps a value into every compile output it writes, so it
 * is given a copy of the entries to stamp (count pointers and the records
 * they point to, in one block; each record's funcs are the list's own, only
 * read). The caller's records are never written, so a const list may be
 * serialized by several threads at once. When the block cannot be had the
 * stream is failed, as any failed write fails it: the write answers 0 and a
 * flush gives nothing. */
inline uint32_t writeKeepingUserData(CiReadWriteStream *stream, const CiCompileOutList *list,
                                     Allocator allocator) noexcept {
    if (list == nullptr) {
        return 0;
    }
    const uint32_t count = ciGetCompileOutCount(list);
    CiCompileOutList copy{count, nullptr};
    void *block = nullptr;
    // A null array, or one the stream cannot hold, fails the stream as the
    // list itself would.
    if (count != 0 && list->items != nullptr &&
        uint64_t{count} * sizeof(CiCompileOut *) <= UINT32_MAX) {
        block = allocator.get(size_t{count} * (sizeof(CiCompileOut *) + sizeof(CiCompileOut)));
        if (block == nullptr) {
            CiCompileOutList failing{1, nullptr};
            (void)ciSerializeCompileOutList(stream, nullptr, &failing);
            return 0;
        }
        auto **items = static_cast<CiCompileOut **>(block);
        auto *records = reinterpret_cast<CiCompileOut *>(items + count);
        for (uint32_t i = 0; i < count; ++i) {
            const CiCompileOut *out = ciGetCompileOut(list, i);
            items[i] = out != nullptr ? &(records[i] = *out) : nullptr;
        }
        copy.items = items;
    }
    const uint32_t written = ciSerializeCompileOutList(stream, nullptr, &copy);
    if (block != nullptr) {
        allocator.put(block);
    }
    return written;
}

/* What a WriteStream owns: the stream and the functions its blocks come
 * from and go back to. */
struct WriteStreamState {
    CiReadWriteStream *stream = nullptr;
    CiAllocFn alloc = nullptr;
    FreeFn free = nullptr;
    bool held() const noexcept { return stream != nullptr; }
    void release() noexcept { ciFreeReadWriteStream(stream); }
};

/* What a ReadStream owns. */
struct ReadStreamState {
    CiReadWriteStream *stream = nullptr;
    uint64_t consumed = 0;
    bool held() const noexcept { return stream != nullptr; }
    void release() noexcept { ciFreeReadWriteStream(stream); }
};

} // namespace detail

/* Owns a write stream; destroys it with ciFreeReadWriteStream. */
class [[nodiscard]] WriteStream : public detail::Owned<detail::WriteStreamState> {
public:
    WriteStream() noexcept = default;

    /* ciCreateWriteStream: flushed blocks come from malloc. Empty when
     * memory runs out. */
    static WriteStream create() noexcept { return create(nullptr, nullptr); }
    /* Flushed blocks come from allocFn and are released with freeFn, its
     * match; both null means malloc and free. Empty when only one is given
     * (a block nobody could release is never made) or memory runs out. */
    static WriteStream create(CiAllocFn allocFn, FreeFn freeFn) noexcept {
        if ((allocFn == nullptr) != (freeFn == nullptr)) {
            return WriteStream();
        }
        CiReadWriteStream *stream = ciCreateWriteStream(allocFn);
        return stream != nullptr
                   ? WriteStream(
                         {stream, allocFn, freeFn != nullptr ? freeFn : detail::freeWithStdFree})
                   : WriteStream();
    }

    CiReadWriteStream *get() const &noexcept { return state_.stream; }
    CiReadWriteStream *get() const && = delete;

    /* ciSerializeCompileOutList: appends the list, then stamps userData into
     * each of its compile outputs. Bytes written; 0 when the stream is empty
     * or has failed (its flush then gives nothing). */
    uint32_t write(CiCompileOutList *list, void *userData) noexcept {
        return state_.stream != nullptr ? ciSerializeCompileOutList(state_.stream, userData, list)
                                        : 0;
    }
    /* The same without writing to the list: each compile output's userData
     * stays as it was. A copy of the entries is made meanwhile, from the
     * stream's allocation function; when it cannot be had the stream fails
     * (0, and its flush gives nothing). */
    uint32_t write(const CiCompileOutList *list) noexcept {
        return state_.stream != nullptr
                   ? detail::writeKeepingUserData(state_.stream, list,
                                                  detail::Allocator{state_.alloc, state_.free})
                   : 0;
    }
    /* ciFlushWriteStream: every byte written so far, in a new block. */
    [[nodiscard]] AllocatedBytes flush() noexcept {
        uint32_t size = 0;
        void *data = state_.stream != nullptr ? ciFlushWriteStream(state_.stream, &size) : nullptr;
        return AllocatedBytes(data, size, state_.free);
    }

private:
    explicit WriteStream(detail::WriteStreamState state) noexcept : Owned(state) {}
};

/* Owns a read stream over borrowed bytes; destroys it with
 * ciFreeReadWriteStream. The bytes must stay valid and unchanged while the
 * stream lives. */
class [[nodiscard]] ReadStream : public detail::Owned<detail::ReadStreamState> {
public:
    ReadStream() noexcept = default;

    /* ciCreateReadStream. Empty when memory runs out, and for a view of
     * 4 GiB or more (a stream holds less). */
    static ReadStream create(ByteView bytes TARN_CI_HPP_LIFETIMEBOUND) noexcept {
        if (!detail::fits32(bytes)) {
            return ReadStream();
        }
        return ReadStream(ciCreateReadStream(bytes.data(), static_cast<uint32_t>(bytes.size())));
    }

    CiReadWriteStream *get() const &noexcept { return state_.stream; }
    CiReadWriteStream *get() const && = delete;

    /* ciSerializeCompileOutList into a zeroed list record from calloc, so
     * that the list's own release serves on success and on failure alike: the
     * next list in the stream, with userData in every compile output. Empty
     * when the bytes are damaged or truncated, or memory runs out; the stream
     * has failed for good then. */
    [[nodiscard]] CompileOutList read(void *userData = nullptr) noexcept {
        if (state_.stream == nullptr) {
            return CompileOutList();
        }
        CompileOutList list(
            static_cast<CiCompileOutList *>(std::calloc(1, sizeof(CiCompileOutList))));
        if (!list) {
            return list;
        }
        const uint32_t n = ciSerializeCompileOutList(state_.stream, userData, list.get());
        if (n == 0) {
            return CompileOutList(); // the walk left count 0 and null items: only the record
                                     // goes
        }
        state_.consumed += n;
        return list;
    }
    /* Bytes taken by the lists read so far. */
    uint64_t consumed() const noexcept { return state_.consumed; }

private:
    explicit ReadStream(CiReadWriteStream *stream) noexcept : Owned({stream, 0}) {}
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
/* The same without writing to the list: each compile output's userData
 * stays as it was (see WriteStream::write). */
[[nodiscard]] inline std::vector<uint8_t> serialize(const CiCompileOutList *list) noexcept {
    WriteStream stream = WriteStream::create();
    return stream.write(list) != 0 ? detail::bytesOf(stream.flush()) : std::vector<uint8_t>();
}

/* The same into one block from allocFn, released with freeFn (both null:
 * malloc and free); the keeping form's copy of the entries comes from them
 * too. Empty on failure, and when only one of the two is given. */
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
    return state_.list != nullptr
               ? tarn_ci::serialize(static_cast<const CiCompileOutList *>(state_.list))
               : std::vector<uint8_t>();
}
inline std::vector<uint8_t> LinkOut::serialize() const noexcept {
    return tarn_ci::serialize(compileOuts().get());
}

namespace detail {
/* FNV-1a over the bytes: the hash of a ByteView, which compares by bytes. */
inline size_t hashBytes(ByteView bytes) noexcept {
    uint64_t hash = 14695981039346656037ULL;
    for (const uint8_t byte : bytes) {
        hash = (hash ^ byte) * 1099511628211ULL;
    }
    return static_cast<size_t>(hash);
}

/* The hash of a Maybe<T>: that of its value, as for std::optional, and
 * none (no call operator) when T has no std::hash. */
template <class T, bool = std::is_default_constructible<std::hash<T>>::value> struct MaybeHash {
    size_t operator()(const Maybe<T> &maybe) const noexcept {
        return maybe.has_value() ? std::hash<T>()(*maybe) : static_cast<size_t>(-3333);
    }
};
template <class T> struct MaybeHash<T, false> { MaybeHash() = delete; };
} // namespace detail

} // namespace TARN_CI_HPP_NAMESPACE
} // namespace tarn_ci

/* Hashes for the value types that compare equal, agreeing with their ==. */
template <> struct std::hash<tarn_ci::ByteView> {
    size_t operator()(const tarn_ci::ByteView &bytes) const noexcept {
        return tarn_ci::detail::hashBytes(bytes);
    }
};
template <> struct std::hash<tarn_ci::Argument> {
    size_t operator()(tarn_ci::Argument argument) const noexcept {
        return std::hash<uint64_t>()(argument.type());
    }
};
template <> struct std::hash<tarn_ci::ExeInfoFlags> {
    size_t operator()(tarn_ci::ExeInfoFlags flags) const noexcept {
        return std::hash<uint64_t>()(flags.word());
    }
};
template <class T> struct std::hash<tarn_ci::Maybe<T>> : tarn_ci::detail::MaybeHash<T> {};

#ifdef TARN_CI_HPP_RANGES
/* The ranges borrow from the record, so their iterators may outlive them;
 * a CompileOutList owns its record and is no view. */
template <> inline constexpr bool std::ranges::enable_borrowed_range<tarn_ci::ByteView> = true;
template <> inline constexpr bool std::ranges::enable_borrowed_range<tarn_ci::ArgumentRange> = true;
template <> inline constexpr bool std::ranges::enable_borrowed_range<tarn_ci::FunctionRange> = true;
template <class Record>
inline constexpr bool std::ranges::enable_borrowed_range<tarn_ci::BorrowedCompileOuts<Record>> =
    true;
template <> inline constexpr bool std::ranges::enable_view<tarn_ci::ByteView> = true;
template <> inline constexpr bool std::ranges::enable_view<tarn_ci::ArgumentRange> = true;
template <> inline constexpr bool std::ranges::enable_view<tarn_ci::FunctionRange> = true;
#endif

#undef TARN_CI_HPP_RANGES

#endif /* C++17 or later */
#endif /* TARN_CI_COMPILER_HPP */
