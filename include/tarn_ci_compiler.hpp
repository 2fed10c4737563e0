/*
 * tarn_ci_compiler.hpp - a header-only C++17 layer over tarn_ci_compiler.h
 *
 * Owners that release what the library hands out, bounded views over the
 * buffers it lends, ranges over functions and arguments, and the rules that
 * are easy to get wrong by hand (read a stream into a zeroed list record,
 * release the service handles of ciGetLinkOutELF before their link output).
 *
 * Everything here is inline and calls only the functions of the C header:
 * the layer adds no symbol to the library and changes nothing in its ABI.
 *
 * General rules
 * - Every function is noexcept and a failure is an empty result: an empty
 *   owner (its explicit operator bool is false), an empty view or vector, or
 *   a null AllocatedBytes. The header compiles with -fno-exceptions and
 *   -fno-rtti. Only std::vector fails otherwise: the forms that return one
 *   terminate when memory for the vector itself runs out, as any standard
 *   container does without exceptions; the CiAllocFn forms report it.
 * - Owners are move-only. A moved-from owner is empty; an empty owner
 *   releases nothing, so no record is ever released twice.
 * - Views (ByteView, CompileOutView, FunctionRange, Function, ArgumentRange)
 *   borrow from the owner they were read from and are valid exactly as long
 *   as it holds its record, as in the C interface.
 * - An ElfHandle must be released before the LinkOut it came from; a build
 *   without NDEBUG checks that (see ElfHandle).
 * - The C interface's thread rule holds: one record tree or one stream is
 *   used by one thread at a time.
 * - Device binaries and serialized bytes are untrusted input, checked by the
 *   library. A view too long for a 32-bit size where the C function takes
 *   one gets the failure answer instead of being cut.
 */
#ifndef TARN_CI_COMPILER_HPP
#define TARN_CI_COMPILER_HPP

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarn_ci_compiler.h"

namespace tarn_ci {

/* ======================================================================
 * Byte views
 * ====================================================================== */

/* A read-only run of bytes: a pointer and a size, borrowed. */
class ByteView {
public:
    constexpr ByteView() noexcept = default;
    ByteView(const void *data, size_t size) noexcept
        : data_(static_cast<const uint8_t *>(data)), size_(data != nullptr ? size : 0) {}
    /* Any contiguous container of single-byte elements (std::vector<uint8_t>,
     * std::string, std::array<char, N>, ...). The container must outlive the
     * view. */
    template <
        class Container,
        class Element = std::remove_pointer_t<decltype(std::declval<const Container &>().data())>,
        class =
            std::enable_if_t<sizeof(Element) == 1 && std::is_trivially_copyable<Element>::value &&
                             !std::is_same<std::decay_t<Container>, ByteView>::value>>
    ByteView(const Container
                 &bytes) noexcept // NOLINT(google-explicit-constructor): a view, like string_view
        : ByteView(bytes.data(), static_cast<size_t>(bytes.size())) {}

    constexpr const uint8_t *data() const noexcept { return data_; }
    constexpr size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr const uint8_t *begin() const noexcept { return data_; }
    constexpr const uint8_t *end() const noexcept { return data_ + size_; }
    /* Unchecked, like operator[] of the standard containers: keep i below size(). */
    constexpr uint8_t operator[](size_t i) const noexcept { return data_[i]; }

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

/* An iterator over elements 0 to count - 1 of a source that answers
 * source[i] by value (a range, or a list's raw record); each element comes
 * from the C queries when it is dereferenced. It holds a copy of the
 * source, so it stays valid when the range object it came from is gone. */
template <class Source, class Value> class IndexIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;

    IndexIterator(Source source, uint32_t index) noexcept : source_(source), index_(index) {}
    Value operator*() const noexcept { return source_[index_]; }
    IndexIterator &operator++() noexcept {
        ++index_;
        return *this;
    }
    IndexIterator operator++(int) noexcept {
        IndexIterator before = *this;
        ++index_;
        return before;
    }
    /* Iterators of one range compare by position. */
    friend bool operator==(const IndexIterator &a, const IndexIterator &b) noexcept {
        return a.index_ == b.index_;
    }
    friend bool operator!=(const IndexIterator &a, const IndexIterator &b) noexcept {
        return !(a == b);
    }

private:
    Source source_;
    uint32_t index_;
};

} // namespace detail

/* ======================================================================
 * Probes on a device binary
 * ====================================================================== */

/* _ciGetExeInfo: the execution-info flag word (CI_EXFB_*); all ones when the
 * binary does not load or has no usable build attributes, and for a view of
 * 4 GiB or more. */
inline uint64_t exeInfo(ByteView binary) noexcept {
    return detail::fits32(binary)
               ? _ciGetExeInfo(binary.data(), static_cast<uint32_t>(binary.size()))
               : ~uint64_t{0};
}

/* _ciGetBinaryVersion: 1 or 2; 0 when the binary does not load, has no
 * attributes or an unknown version, and for a view of 4 GiB or more. */
inline int binaryVersion(ByteView binary) noexcept {
    return detail::fits32(binary)
               ? _ciGetBinaryVersion(binary.data(), static_cast<uint32_t>(binary.size()))
               : 0;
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

private:
    uint64_t type_;
};

/* The arguments of one function, in order, each read with ciGetArgOutInfo. */
class ArgumentRange {
public:
    using iterator = detail::IndexIterator<ArgumentRange, Argument>;

    ArgumentRange() noexcept = default;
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
    iterator begin() const noexcept { return iterator(*this, 0); }
    iterator end() const noexcept { return iterator(*this, count_); }

private:
    const uint64_t *argTypes_ = nullptr;
    uint32_t count_ = 0;
};

/* One kernel function, read with ciGetFuncOutInfo. */
class Function {
public:
    Function(const CiFuncOut *funcs, uint32_t index) noexcept {
        ciGetFuncOutInfo(&info_, funcs, index);
    }

    /* Always the library's "kernel_entry". */
    const char *name() const noexcept { return info_.name; }
    uint32_t argCount() const noexcept { return info_.argCount; }
    ArgumentRange args() const noexcept { return ArgumentRange(info_.argTypes, info_.argCount); }

private:
    CiFuncOutInfo info_{};
};

/* The functions of one compile output. */
class FunctionRange {
public:
    using iterator = detail::IndexIterator<FunctionRange, Function>;

    FunctionRange() noexcept = default;
    FunctionRange(const CiFuncOut *funcs, uint32_t count) noexcept
        : funcs_(funcs), count_(funcs != nullptr ? count : 0) {}

    uint32_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    /* Unchecked: keep i below size(). */
    Function operator[](uint32_t i) const noexcept { return Function(funcs_, i); }
    iterator begin() const noexcept { return iterator(*this, 0); }
    iterator end() const noexcept { return iterator(*this, count_); }

private:
    const CiFuncOut *funcs_ = nullptr;
    uint32_t count_ = 0;
};

/* One compile output, borrowed; may be empty (a null entry). */
class CompileOutView {
public:
    CompileOutView() noexcept = default;
    explicit CompileOutView(const CiCompileOut *compileOut) noexcept : out_(compileOut) {}

    explicit operator bool() const noexcept { return out_ != nullptr; }
    const CiCompileOut *get() const noexcept { return out_; }
    /* The caller's value stamped by the last serialization; null otherwise. */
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

/* Owns a CiCompileOutList and every compile output in it; releases them with
 * ciFreeCompileOutList. */
class CompileOutList {
    struct Entries {
        const CiCompileOutList *list;
        CompileOutView operator[](uint32_t i) const noexcept {
            return CompileOutView(ciGetCompileOut(list, i));
        }
    };

public:
    using iterator = detail::IndexIterator<Entries, CompileOutView>;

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
    CiCompileOutList *get() const noexcept { return list_; }
    /* Gives up ownership: the caller releases with ciFreeCompileOutList. */
    CiCompileOutList *release() noexcept {
        CiCompileOutList *list = list_;
        list_ = nullptr;
        return list;
    }
    void reset() noexcept { ciFreeCompileOutList(&list_); }

    /* ciGetCompileOutCount; 0 for an empty owner. */
    uint32_t size() const noexcept { return ciGetCompileOutCount(list_); }
    bool empty() const noexcept { return size() == 0; }
    /* ciGetCompileOut: an empty view when i is not below size(). */
    CompileOutView operator[](uint32_t i) const noexcept { return Entries{list_}[i]; }
    iterator begin() const noexcept { return iterator(Entries{list_}, 0); }
    iterator end() const noexcept { return iterator(Entries{list_}, size()); }

private:
    CiCompileOutList *list_ = nullptr;
};

/* ======================================================================
 * Link outputs and their service handles
 * ====================================================================== */

/* The device ELF service's release entry point (tarnELFFree), which the
 * caller resolves from the service library it opens; this library exports
 * none. */
using ElfFreeFn = void (*)(TARNELF *);

class LinkOut;

/* Owns one handle from ciGetLinkOutELF and releases it through the service.
 *
 * The handle reads the link output's kept copy of the binary, so it must be
 * released before its link output. The owner enforces that by borrowing the
 * LinkOut owner it came from: that owner counts its live handles, and in a
 * build without NDEBUG it asserts that none is left when it releases,
 * resets, gives up or moves its record. Keep the ElfHandle in a narrower
 * scope than its LinkOut. */
class ElfHandle {
public:
    ElfHandle() noexcept = default;
    ElfHandle(ElfHandle &&other) noexcept
        : elf_(other.elf_), free_(other.free_), owner_(other.owner_) {
        other.elf_ = nullptr;
        other.owner_ = nullptr;
    }
    ElfHandle &operator=(ElfHandle &&other) noexcept;
    ElfHandle(const ElfHandle &) = delete;
    ElfHandle &operator=(const ElfHandle &) = delete;
    ~ElfHandle() { reset(); }

    explicit operator bool() const noexcept { return elf_ != nullptr; }
    TARNELF *get() const noexcept { return elf_; }
    /* Releases the handle through the service now. */
    inline void reset() noexcept;

private:
    friend class LinkOut;
    ElfHandle(TARNELF *elf, ElfFreeFn freeFn, LinkOut *owner) noexcept;

    TARNELF *elf_ = nullptr;
    ElfFreeFn free_ = nullptr;
    LinkOut *owner_ = nullptr;
};

/* Owns a CiLinkOut with everything that hangs from it; releases it with
 * ciFreeLinkOut. Queries on an empty owner answer as the C queries do for a
 * null record: zero sizes, empty views, no functions. */
class LinkOut {
public:
    LinkOut() noexcept = default;
    /* Adopts a link output that _ciCreateKernelWithBinary made. */
    explicit LinkOut(CiLinkOut *linkOut) noexcept : linkOut_(linkOut) {}
    LinkOut(LinkOut &&other) noexcept : linkOut_(other.linkOut_) {
        other.checkNoElfHandles();
        other.linkOut_ = nullptr;
    }
    LinkOut &operator=(LinkOut &&other) noexcept {
        if (this != &other) {
            reset();
            other.checkNoElfHandles();
            linkOut_ = other.linkOut_;
            other.linkOut_ = nullptr;
        }
        return *this;
    }
    LinkOut(const LinkOut &) = delete;
    LinkOut &operator=(const LinkOut &) = delete;
    ~LinkOut() { reset(); }

    explicit operator bool() const noexcept { return linkOut_ != nullptr; }
    CiLinkOut *get() const noexcept { return linkOut_; }
    /* Gives up ownership: the caller releases with ciFreeLinkOut. */
    CiLinkOut *release() noexcept {
        checkNoElfHandles();
        CiLinkOut *linkOut = linkOut_;
        linkOut_ = nullptr;
        return linkOut;
    }
    void reset() noexcept {
        checkNoElfHandles();
        ciFreeLinkOut(&linkOut_);
    }

    /* ciGetLinkOutInfo: the sizes, every other byte of the record zero. */
    CiLinkOutInfo sizes() const noexcept {
        CiLinkOutInfo info{};
        ciGetLinkOutInfo(&info, linkOut_);
        return info;
    }
    /* The kernel code, the constant pool and the local-data image, borrowed. */
    ByteView code() const noexcept { return detail::view(ciGetLinkOutInstrBuf(linkOut_)); }
    ByteView constPool() const noexcept { return detail::view(ciGetLinkOutConstPool(linkOut_)); }
    ByteView localData() const noexcept { return detail::view(ciGetLinkOutLocal(linkOut_)); }
    /* ciGetLinkOutELFSize: the kept copy's size (low 32 bits). */
    uint32_t elfSize() const noexcept { return ciGetLinkOutELFSize(linkOut_); }

    /* ciGetBinaryCompileOut: the kernel's one compile output. */
    CompileOutView compileOut() const noexcept {
        return CompileOutView(ciGetBinaryCompileOut(linkOut_));
    }
    FunctionRange functions() const noexcept { return compileOut().functions(); }
    /* The compile-output list, still owned by this link output; serialize()
     * takes it (and stamps userData into its compile output). */
    CiCompileOutList *compileOuts() const noexcept {
        return linkOut_ != nullptr ? linkOut_->compileOuts : nullptr;
    }

    /* ciGetLinkOutELF: a fresh service handle on the kept copy, released
     * through freeFn. Empty when the owner is empty, freeFn is null (a handle
     * nobody could release is never made), or the service is missing or
     * rejects the image. */
    ElfHandle loadElf(ElfFreeFn freeFn) noexcept {
        if (linkOut_ == nullptr || freeFn == nullptr) {
            return ElfHandle();
        }
        TARNELF *elf = ciGetLinkOutELF(linkOut_);
        return elf != nullptr ? ElfHandle(elf, freeFn, this) : ElfHandle();
    }
    /* Handles from loadElf() not yet released. */
    uint32_t liveElfHandles() const noexcept { return elfHandles_; }

private:
    friend class ElfHandle;
    void checkNoElfHandles() const noexcept {
        assert(elfHandles_ == 0 && "an ElfHandle outlives the LinkOut it came from");
    }

    CiLinkOut *linkOut_ = nullptr;
    uint32_t elfHandles_ = 0; // kept in every build, so the layout never depends on NDEBUG
};

inline ElfHandle::ElfHandle(TARNELF *elf, ElfFreeFn freeFn, LinkOut *owner) noexcept
    : elf_(elf), free_(freeFn), owner_(owner) {
    ++owner_->elfHandles_;
}

inline void ElfHandle::reset() noexcept {
    if (elf_ != nullptr) {
        free_(elf_);
        elf_ = nullptr;
        --owner_->elfHandles_;
        owner_ = nullptr;
    }
}

inline ElfHandle &ElfHandle::operator=(ElfHandle &&other) noexcept {
    if (this != &other) {
        reset();
        elf_ = other.elf_;
        free_ = other.free_;
        owner_ = other.owner_;
        other.elf_ = nullptr;
        other.owner_ = nullptr;
    }
    return *this;
}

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

/* A block flushed from a write stream with the caller's allocation
 * function: the caller's, released to match that function (std::free when
 * none was given). Null data means the write or the flush failed. */
struct AllocatedBytes {
    void *data = nullptr;
    uint32_t size = 0;

    explicit operator bool() const noexcept { return data != nullptr; }
    ByteView view() const noexcept { return ByteView(data, size); }
};

/* Owns a write stream; destroys it with ciFreeReadWriteStream. */
class WriteStream {
public:
    WriteStream() noexcept = default;
    WriteStream(WriteStream &&other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
    WriteStream &operator=(WriteStream &&other) noexcept {
        if (this != &other) {
            reset();
            stream_ = other.stream_;
            other.stream_ = nullptr;
        }
        return *this;
    }
    WriteStream(const WriteStream &) = delete;
    WriteStream &operator=(const WriteStream &) = delete;
    ~WriteStream() { reset(); }

    /* ciCreateWriteStream: flushed blocks come from allocFn (malloc when
     * null). Empty when memory runs out. */
    static WriteStream create(CiAllocFn allocFn = nullptr) noexcept {
        WriteStream stream;
        stream.stream_ = ciCreateWriteStream(allocFn);
        return stream;
    }

    explicit operator bool() const noexcept { return stream_ != nullptr; }
    CiReadWriteStream *get() const noexcept { return stream_; }
    void reset() noexcept {
        ciFreeReadWriteStream(stream_);
        stream_ = nullptr;
    }

    /* ciSerializeCompileOutList: appends the list, then stamps userData into
     * each of its compile outputs. Bytes written; 0 when the stream is empty
     * or has failed (its flush then gives nothing). */
    uint32_t write(CiCompileOutList *list, void *userData = nullptr) noexcept {
        return stream_ != nullptr ? ciSerializeCompileOutList(stream_, userData, list) : 0;
    }
    /* ciFlushWriteStream: every byte written so far, in a new block. */
    AllocatedBytes flush() noexcept {
        AllocatedBytes bytes;
        uint32_t size = 0;
        bytes.data = ciFlushWriteStream(stream_, &size);
        bytes.size = bytes.data != nullptr ? size : 0;
        return bytes;
    }

private:
    CiReadWriteStream *stream_ = nullptr;
};

/* Owns a read stream over borrowed bytes; destroys it with
 * ciFreeReadWriteStream. The bytes must stay valid and unchanged while the
 * stream lives. */
class ReadStream {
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
    static ReadStream create(ByteView bytes) noexcept {
        ReadStream stream;
        if (detail::fits32(bytes)) {
            stream.stream_ = ciCreateReadStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        return stream;
    }

    explicit operator bool() const noexcept { return stream_ != nullptr; }
    CiReadWriteStream *get() const noexcept { return stream_; }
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
    CompileOutList read(void *userData = nullptr) noexcept {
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
            return CompileOutList(); // the walk left count 0 and null items: only the record goes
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

/* One list into bytes, through a write stream of its own; userData is
 * stamped into each compile output after it is written. Empty when the list
 * cannot be written or memory for the stream runs out. */
inline std::vector<uint8_t> serialize(CiCompileOutList *list, void *userData = nullptr) noexcept {
    WriteStream stream = WriteStream::create();
    if (stream.write(list, userData) == 0) {
        return {};
    }
    AllocatedBytes block = stream.flush();
    if (!block) {
        return {};
    }
    const uint8_t *first = static_cast<const uint8_t *>(block.data);
    std::vector<uint8_t> bytes(first, first + block.size);
    std::free(block.data);
    return bytes;
}

/* The same into one block from allocFn (malloc when null); the caller
 * releases it to match. Null data on failure. */
inline AllocatedBytes serializeWith(CiCompileOutList *list, CiAllocFn allocFn,
                                    void *userData = nullptr) noexcept {
    WriteStream stream = WriteStream::create(allocFn);
    if (stream.write(list, userData) == 0) {
        return AllocatedBytes();
    }
    return stream.flush();
}

/* The first list in the bytes, owned; bytes after it are not looked at.
 * Empty when the bytes are damaged or truncated, too long for a stream, or
 * memory runs out; nothing is left allocated then. */
inline CompileOutList readCompileOutList(ByteView bytes, void *userData = nullptr) noexcept {
    ReadStream stream = ReadStream::create(bytes);
    return stream.read(userData);
}

} // namespace tarn_ci

#endif /* TARN_CI_COMPILER_HPP */
