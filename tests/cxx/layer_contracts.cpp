// The C++ layer's compile-time contracts. The build compiles this file as it
// stands, so every static_assert must hold and every correct use must
// compile; each CI_REFUSE_* block is a misuse that the layer refuses, and a
// test compiles the file with that one block enabled and expects the
// compiler to stop at the line marked "refused here". Misuses that a trait
// can see are static_asserts; the blocks are the spellings a caller writes
// and the refusals no trait sees ([[nodiscard]], clang's dangling check).
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarn_ci_compiler.hpp"

namespace ci_contracts {

using tarn_ci::AllocatedBytes;
using tarn_ci::ArgumentRange;
using tarn_ci::ByteView;
using tarn_ci::CompileOutList;
using tarn_ci::CompileOutView;
using tarn_ci::ElfHandle;
using tarn_ci::FunctionRange;
using tarn_ci::LinkOut;
using tarn_ci::Maybe;
using tarn_ci::ReadStream;
using tarn_ci::WriteStream;

// Owners: move-only and nothrow-movable, so std::vector moves them when it
// grows instead of failing to copy.
template <class T> constexpr bool isMoveOnlyOwner() {
    return !std::is_copy_constructible<T>::value && !std::is_copy_assignable<T>::value &&
           std::is_nothrow_move_constructible<T>::value &&
           std::is_nothrow_move_assignable<T>::value && std::is_nothrow_destructible<T>::value &&
           std::is_nothrow_default_constructible<T>::value && !std::is_convertible<T, bool>::value;
}
static_assert(isMoveOnlyOwner<LinkOut>(), "LinkOut");
static_assert(isMoveOnlyOwner<CompileOutList>(), "CompileOutList");
static_assert(isMoveOnlyOwner<ElfHandle>(), "ElfHandle");
static_assert(isMoveOnlyOwner<WriteStream>(), "WriteStream");
static_assert(isMoveOnlyOwner<ReadStream>(), "ReadStream");
static_assert(isMoveOnlyOwner<AllocatedBytes>(), "AllocatedBytes");

// Views: plain values, cheap to copy, and no larger than their pointer and
// count (the checked mode's hold on the owner is not in a plain build).
static_assert(std::is_trivially_copyable<ByteView>::value, "ByteView");
static_assert(std::is_trivially_copyable<FunctionRange>::value, "FunctionRange");
static_assert(std::is_trivially_copyable<ArgumentRange>::value, "ArgumentRange");
static_assert(std::is_trivially_copyable<CompileOutView>::value, "CompileOutView");
static_assert(std::is_trivially_copyable<tarn_ci::CompileOutsView>::value, "CompileOutsView");
static_assert(sizeof(ByteView) == 2 * sizeof(void *) &&
                  sizeof(FunctionRange) == 2 * sizeof(void *) &&
                  sizeof(CompileOutView) == sizeof(void *) &&
                  sizeof(LinkOut) == 2 * sizeof(void *) && sizeof(CompileOutList) == sizeof(void *),
              "plain sizes");

// One version of the layer per program: its names live in the inline
// namespace of its major version.
static_assert(TARN_CI_HPP_VERSION_MAJOR == 4, "the layer's version");
static_assert(std::is_same<tarn_ci::LinkOut, tarn_ci::v4::LinkOut>::value, "inline namespace");
static_assert(TARN_CI_HPP_CHECKED == 0, "a plain build is not checked");
static_assert(TARN_CI_HPP_VERSION_NUMBER == TARN_CI_HPP_VERSION_MAJOR * 10000 +
                                                TARN_CI_HPP_VERSION_MINOR * 100 +
                                                TARN_CI_HPP_VERSION_PATCH,
              "version number");

// Byte views take byte-sized element types only; strings only when asked.
static_assert(std::is_constructible<ByteView, const uint8_t *, size_t>::value, "uint8_t");
static_assert(std::is_constructible<ByteView, const char *, size_t>::value, "char");
static_assert(std::is_constructible<ByteView, const unsigned char *, size_t>::value, "uchar");
static_assert(std::is_constructible<ByteView, const std::byte *, size_t>::value, "std::byte");
static_assert(!std::is_constructible<ByteView, const uint32_t *, size_t>::value, "uint32_t");
static_assert(!std::is_constructible<ByteView, const uint16_t *, size_t>::value, "uint16_t");
static_assert(!std::is_constructible<ByteView, const uint64_t *, size_t>::value, "uint64_t");
static_assert(!std::is_constructible<ByteView, const void *, size_t>::value, "void");
static_assert(!std::is_constructible<ByteView, const bool *, size_t>::value, "bool");
static_assert(std::is_convertible<const std::vector<uint8_t> &, ByteView>::value, "vector");
static_assert(std::is_convertible<const std::array<std::byte, 4> &, ByteView>::value, "array");
static_assert(std::is_convertible<const uint8_t (&)[4], ByteView>::value, "C array");
static_assert(std::is_convertible<const std::byte (&)[4], ByteView>::value, "C array of byte");
// A string literal or char array is no binary, explicitly or not.
static_assert(!std::is_convertible<const char (&)[11], ByteView>::value &&
                  !std::is_constructible<ByteView, const char (&)[11]>::value &&
                  !std::is_constructible<ByteView, char (&)[4]>::value,
              "char array");
static_assert(!std::is_constructible<ByteView, const std::vector<uint32_t> &>::value, "wide");
static_assert(!std::is_constructible<ByteView, const std::array<bool, 4> &>::value, "bools");
static_assert(!std::is_constructible<ByteView, const uint32_t (&)[4]>::value, "wide C array");
static_assert(std::is_constructible<ByteView, const std::string &>::value &&
                  !std::is_convertible<const std::string &, ByteView>::value,
              "a string converts only explicitly");

// Results that tell failure from a value: no conversion to the value, and
// bool only when asked (if, !, &&).
static_assert(!std::is_convertible<Maybe<uint64_t>, uint64_t>::value, "Maybe word");
static_assert(!std::is_convertible<Maybe<uint64_t>, bool>::value &&
                  std::is_constructible<bool, Maybe<uint64_t>>::value,
              "Maybe bool");
static_assert(!std::is_convertible<Maybe<int>, int>::value, "Maybe version");
static_assert(std::is_same<decltype(tarn_ci::exeInfo(ByteView())), Maybe<uint64_t>>::value &&
                  std::is_same<decltype(tarn_ci::binaryVersion(ByteView())), Maybe<int>>::value,
              "the plain names are the safe ones");
static_assert(std::is_same<decltype(tarn_ci::exeInfoOrAllOnes(ByteView())), uint64_t>::value,
              "the C word");
constexpr Maybe<int> kNone;
constexpr Maybe<int> kTwo(2);
static_assert(!kNone.has_value() && !kNone && *kNone == 0 && kNone.value_or(7) == 7 &&
                  kTwo.has_value() && *kTwo == 2 && kTwo.value() == 2 && kTwo.value_or(7) == 2 &&
                  kNone != kTwo && kTwo == Maybe<int>(2) && kNone == Maybe<int>() &&
                  kNone != Maybe<int>(0) && !(kNone == Maybe<int>(0)),
              "Maybe reads as std::optional");

// Accessors on a temporary owner are refused; on an lvalue they work. Each
// detector names one accessor.
#define CI_DETECTOR(name, expr)                                                                    \
    template <class T, class = void> struct name : std::false_type {};                             \
    template <class T> struct name<T, std::void_t<decltype(expr)>> : std::true_type {};
CI_DETECTOR(HasFunctions, std::declval<T>().functions())
CI_DETECTOR(HasCode, std::declval<T>().code())
CI_DETECTOR(HasConstPool, std::declval<T>().constPool())
CI_DETECTOR(HasLocalData, std::declval<T>().localData())
CI_DETECTOR(HasCompileOut, std::declval<T>().compileOut())
CI_DETECTOR(HasCompileOuts, std::declval<T>().compileOuts())
CI_DETECTOR(HasGet, std::declval<T>().get())
CI_DETECTOR(HasLoadElf, std::declval<T>().loadElf(nullptr))
CI_DETECTOR(HasOwnLoadElf, std::declval<T>().loadElf())
CI_DETECTOR(HasAt, std::declval<T>().at(0))
CI_DETECTOR(HasSerialize, std::declval<T>().serialize())
CI_DETECTOR(Stampable, tarn_ci::serialize(std::declval<T>(), nullptr))
CI_DETECTOR(UsableAsWord, std::declval<T>() & uint64_t{1})
CI_DETECTOR(HasEntry, std::declval<T>()[0])
CI_DETECTOR(HasBegin, std::declval<T>().begin())
CI_DETECTOR(HasView, std::declval<T>().view())
CI_DETECTOR(HasData, std::declval<T>().data())
CI_DETECTOR(Serializable, tarn_ci::serialize(std::declval<T>()))
#undef CI_DETECTOR

template <template <class, class> class Has, class T> constexpr bool onlyOnLvalues() {
    return Has<T &, void>::value && Has<const T &, void>::value && !Has<T, void>::value &&
           !Has<const T, void>::value;
}
static_assert(onlyOnLvalues<HasFunctions, LinkOut>(), "LinkOut::functions");
static_assert(onlyOnLvalues<HasCode, LinkOut>(), "LinkOut::code");
static_assert(onlyOnLvalues<HasConstPool, LinkOut>(), "LinkOut::constPool");
static_assert(onlyOnLvalues<HasLocalData, LinkOut>(), "LinkOut::localData");
static_assert(onlyOnLvalues<HasCompileOut, LinkOut>(), "LinkOut::compileOut");
static_assert(onlyOnLvalues<HasCompileOuts, LinkOut>(), "LinkOut::compileOuts");
static_assert(onlyOnLvalues<HasGet, LinkOut>(), "LinkOut::get");
static_assert(onlyOnLvalues<HasEntry, CompileOutList>(), "CompileOutList::operator[]");
static_assert(onlyOnLvalues<HasBegin, CompileOutList>(), "CompileOutList::begin");
static_assert(onlyOnLvalues<HasGet, CompileOutList>(), "CompileOutList::get");
static_assert(onlyOnLvalues<HasAt, CompileOutList>(), "CompileOutList::at");
static_assert(onlyOnLvalues<HasGet, ElfHandle>(), "ElfHandle::get");
static_assert(onlyOnLvalues<HasGet, WriteStream>(), "WriteStream::get");
static_assert(onlyOnLvalues<HasGet, ReadStream>(), "ReadStream::get");
static_assert(onlyOnLvalues<HasView, AllocatedBytes>(), "AllocatedBytes::view");
static_assert(onlyOnLvalues<HasData, AllocatedBytes>(), "AllocatedBytes::data");
// A handle made from a temporary would outlive its record. A const owner
// gives handles (the count is the record's, and atomic), so threads that
// share one owner may each load one.
static_assert(onlyOnLvalues<HasLoadElf, LinkOut>(), "LinkOut::loadElf(freeFn)");
static_assert(onlyOnLvalues<HasOwnLoadElf, LinkOut>(), "LinkOut::loadElf()");
// Views and ranges borrow from the record: from a temporary they are fine.
static_assert(HasFunctions<CompileOutView>::value, "CompileOutView::functions");
static_assert(HasEntry<FunctionRange>::value && HasBegin<FunctionRange>::value, "FunctionRange");
// Checked access on every range, answering a Maybe.
static_assert(
    std::is_same<decltype(std::declval<const ArgumentRange &>().at(0)),
                 Maybe<tarn_ci::Argument>>::value &&
        std::is_same<decltype(std::declval<const FunctionRange &>().at(0)),
                     Maybe<tarn_ci::Function>>::value &&
        std::is_same<decltype(std::declval<const CompileOutList &>().at(0)),
                     Maybe<CompileOutView>>::value &&
        std::is_same<decltype(std::declval<const ByteView &>().at(0)), Maybe<uint8_t>>::value,
    "at()");
// A probe's result is no flag word.
static_assert(!UsableAsWord<Maybe<uint64_t>>::value && UsableAsWord<uint64_t>::value,
              "Maybe & word");

// Const means const: a const owner hands out read-only records, which
// serialization (it stamps userData) does not take.
static_assert(std::is_same<decltype(std::declval<const LinkOut &>().compileOuts()),
                           tarn_ci::CompileOutsView>::value &&
                  std::is_convertible<tarn_ci::CompileOutsView, const CiCompileOutList *>::value &&
                  !std::is_convertible<tarn_ci::CompileOutsView, CiCompileOutList *>::value,
              "const compileOuts");
static_assert(std::is_same<decltype(std::declval<LinkOut &>().compileOuts()),
                           tarn_ci::MutableCompileOutsView>::value &&
                  std::is_convertible<tarn_ci::MutableCompileOutsView, CiCompileOutList *>::value,
              "compileOuts");
// Borrowed is not owned: no owner is made of a borrowed list, in any form.
static_assert(!std::is_constructible<CompileOutList, tarn_ci::MutableCompileOutsView>::value &&
                  !std::is_constructible<CompileOutList, tarn_ci::CompileOutsView>::value &&
                  !std::is_assignable<CompileOutList &, tarn_ci::MutableCompileOutsView>::value,
              "borrowed list as owner");
// One index type: size(), at() and operator[] all in size_t.
static_assert(
    std::is_same<decltype(std::declval<const ArgumentRange &>().size()), size_t>::value &&
        std::is_same<decltype(std::declval<const FunctionRange &>().size()), size_t>::value &&
        std::is_same<decltype(std::declval<const CompileOutList &>().size()), size_t>::value &&
        std::is_same<decltype(std::declval<const ByteView &>().size()), size_t>::value,
    "size() in size_t");
// The empty view from a null pointer, as ByteView().
static_assert(ByteView(nullptr, 0).size() == 0 && ByteView(nullptr, 5).empty(),
              "ByteView(nullptr, n)");
// In a plain build an empty Maybe reads as T{}, never a failure word.
static_assert(Maybe<int>().value() == 0 && *Maybe<uint64_t>() == 0, "empty Maybe");
// A Maybe compares with a value as std::optional does.
static_assert(Maybe<int>(2) == 2 && 2 == Maybe<int>(2) && Maybe<int>() != 2 && Maybe<int>(3) != 2,
              "Maybe == value");
static_assert(!(Maybe<int>(2) != 2) && !(2 != Maybe<int>(2)) && 2 != Maybe<int>() &&
                  0 != Maybe<int>() && 3 != Maybe<int>(2) && !(0 == Maybe<int>()),
              "Maybe != value, either way round");
// Hashes for the value types that compare equal, and none for a Maybe of a
// type without one.
static_assert(std::is_default_constructible<std::hash<ByteView>>::value &&
                  std::is_default_constructible<std::hash<tarn_ci::Argument>>::value &&
                  std::is_default_constructible<std::hash<tarn_ci::ExeInfoFlags>>::value &&
                  std::is_default_constructible<std::hash<Maybe<int>>>::value &&
                  !std::is_default_constructible<std::hash<Maybe<CiLinkOutInfo>>>::value,
              "std::hash");
static_assert(
    std::is_same<decltype(std::declval<const LinkOut &>().get()), const CiLinkOut *>::value,
    "const LinkOut::get");
static_assert(std::is_same<decltype(std::declval<const CompileOutList &>().get()),
                           const CiCompileOutList *>::value,
              "const CompileOutList::get");
// The form that leaves userData as it was takes a const list or a const
// owner; the form that stamps userData takes a mutable list only.
static_assert(Serializable<CiCompileOutList *>::value &&
                  Serializable<const CiCompileOutList *>::value,
              "serialize keeps userData");
static_assert(Stampable<CiCompileOutList *>::value && !Stampable<const CiCompileOutList *>::value,
              "serialize stamps userData");
static_assert(HasSerialize<const LinkOut &>::value && HasSerialize<const CompileOutList &>::value,
              "member serialize");

// Iterators that the standard algorithms and C++20 ranges accept.
template <class It> constexpr bool isIndexIterator() {
    return std::is_default_constructible<It>::value &&
           std::is_same<decltype(std::declval<It>() - std::declval<It>()), std::ptrdiff_t>::value &&
           std::is_same<decltype(std::declval<It>() + 1), It>::value &&
           std::is_same<decltype(std::declval<It>()[1]),
                        typename std::iterator_traits<It>::value_type>::value;
}
static_assert(isIndexIterator<FunctionRange::iterator>(), "FunctionRange::iterator");
static_assert(isIndexIterator<ArgumentRange::iterator>(), "ArgumentRange::iterator");
static_assert(isIndexIterator<CompileOutList::iterator>(), "CompileOutList::iterator");
static_assert(
    std::is_same<decltype(std::declval<FunctionRange::iterator>()->argCount()), uint32_t>::value,
    "operator->");
// Random access in every standard, so that std::prev and std::distance
// step by arithmetic: an input iterator's std::prev(end) never ends.
template <class It> constexpr bool isRandomAccess() {
    return std::is_same<typename std::iterator_traits<It>::iterator_category,
                        std::random_access_iterator_tag>::value &&
           std::is_same<typename It::iterator_concept, std::random_access_iterator_tag>::value &&
           std::is_same<typename std::iterator_traits<It>::reference,
                        typename std::iterator_traits<It>::value_type>::value;
}
static_assert(isRandomAccess<FunctionRange::iterator>(), "FunctionRange::iterator");
static_assert(isRandomAccess<ArgumentRange::iterator>(), "ArgumentRange::iterator");
static_assert(isRandomAccess<CompileOutList::iterator>(), "CompileOutList::iterator");

#if __cplusplus >= 202002L
static_assert(std::random_access_iterator<FunctionRange::iterator>);
static_assert(std::random_access_iterator<ArgumentRange::iterator>);
static_assert(std::random_access_iterator<CompileOutList::iterator>);
template <class R> constexpr bool isBorrowedView() {
    return std::ranges::random_access_range<R> && std::ranges::sized_range<R> &&
           std::ranges::borrowed_range<R> && std::ranges::view<R>;
}
static_assert(isBorrowedView<FunctionRange>());
static_assert(isBorrowedView<ArgumentRange>());
static_assert(isBorrowedView<ByteView>() && std::ranges::contiguous_range<ByteView>);
// The list owns its record: a range, not a view, and not borrowed.
static_assert(std::ranges::random_access_range<const CompileOutList> &&
              std::ranges::sized_range<const CompileOutList>);
static_assert(!std::ranges::borrowed_range<CompileOutList> && !std::ranges::view<CompileOutList>);
static_assert(std::is_convertible_v<ByteView, std::span<const std::byte>>);
static_assert(std::is_convertible_v<std::span<const std::byte>, ByteView>);
static_assert(std::is_convertible_v<std::span<const uint8_t>, ByteView>);
#endif

// Declared only: the file is compiled, never linked.
LinkOut makeKernel();
ByteView someBytes();

// The correct uses of what the blocks below misuse.
[[maybe_unused]] void correctUses(const void *p, size_t n) {
    LinkOut kernel = makeKernel();
    const FunctionRange functions = kernel.functions();
    const ByteView bytes(static_cast<const uint8_t *>(p), n);
    CiLinkOut *raw = kernel.release();
    LinkOut again(raw);
    CompileOutList list = tarn_ci::readCompileOutList(bytes);
    const CompileOutView first = list[0];
    const Maybe<CompileOutView> checked = list.at(0);
    uint64_t word = 0;
    if (const Maybe<uint64_t> info = tarn_ci::exeInfo(bytes)) {
        word = *info & CI_EXFB_HAS_EDMA;
    }
    LinkOut moved = std::move(again);
    std::vector<uint8_t> written = tarn_ci::serialize(moved.compileOuts());
    std::vector<uint8_t> stamped = tarn_ci::serialize(moved.compileOuts(), &word);
    WriteStream stream = WriteStream::create();
    const AllocatedBytes block = stream.flush();
    ReadStream reader = ReadStream::create(bytes);
    const CompileOutList next = reader.read();
    const AllocatedBytes with = tarn_ci::serializeWith(moved.compileOuts(), nullptr, nullptr);
    const uint64_t cWord = tarn_ci::exeInfoOrAllOnes(bytes);
    const std::vector<uint8_t> kept = {1, 2, 3};
    const ByteView view = kept;
    const uint8_t array[2] = {1, 2};
    const ByteView ofArray = array;
    const char text[] = "kernel.elf";
    const ByteView ofText(text, sizeof text - 1);
    const ArgumentRange args = functions.at(0).value_or(tarn_ci::Function()).args();
    const tarn_ci::Argument last = *std::prev(args.end());
    const LinkOut &shared = moved;
    const ElfHandle elf = shared.loadElf();
    const std::vector<uint8_t> fromConst = shared.serialize();
    const std::vector<uint8_t> listBytes = next.serialize();
    (void)functions;
    (void)cWord;
    (void)view;
    (void)first;
    (void)checked;
    (void)written;
    (void)stamped;
    (void)ofArray;
    (void)ofText;
    (void)last;
}

#ifdef CI_REFUSE_TEMPORARY_FUNCTIONS
[[maybe_unused]] void misuse() {
    for (tarn_ci::Function f : makeKernel().functions()) { // refused here
        (void)f;
    }
}
#endif

// An element is a value: nothing can be written through an iterator.
#ifdef CI_REFUSE_ELEMENT_REFERENCE
[[maybe_unused]] void misuse(const ArgumentRange &args) {
    tarn_ci::Argument &first = *args.begin(); // refused here
    first = tarn_ci::Argument(0);
}
#endif

// A path is no binary.
#ifdef CI_REFUSE_PATH_AS_BYTES
[[maybe_unused]] void misuse() {
    const LinkOut kernel = tarn_ci::createKernel("kernel.elf"); // refused here
}
#endif

#ifdef CI_REFUSE_CHAR_ARRAY_AS_BYTES
[[maybe_unused]] ByteView misuse() {
    static const char name[] = "kernel.elf";
    return ByteView(name); // refused here
}
#endif

// A probe's result is no flag word: the failure would read as every flag.
#ifdef CI_REFUSE_PROBE_AS_WORD
[[maybe_unused]] bool misuse() {
    return (tarn_ci::exeInfo(someBytes()) & CI_EXFB_HAS_EDMA) != 0; // refused here
}
#endif

#ifdef CI_REFUSE_PROBE_AS_VALUE
[[maybe_unused]] int misuse() {
    const int version = tarn_ci::binaryVersion(someBytes()); // refused here
    return version;
}
#endif

// A borrowed list never becomes an owner: it would be released twice.
#ifdef CI_REFUSE_BORROWED_AS_OWNER
[[maybe_unused]] void misuse(LinkOut &kernel) {
    const CompileOutList list(kernel.compileOuts()); // refused here
}
#endif

// Stamping userData writes into the records: not through a const owner.
#ifdef CI_REFUSE_CONST_STAMP
[[maybe_unused]] void misuse(const LinkOut &kernel, void *tag) {
    const std::vector<uint8_t> bytes =
        tarn_ci::serialize(kernel.compileOuts(), tag); // refused here
}
#endif

#ifdef CI_REFUSE_WIDE_VIEW
[[maybe_unused]] ByteView misuse(const void *p, size_t n) {
    return ByteView(static_cast<const uint32_t *>(p), n); // refused here
}
#endif

// Discarded results that must be released or read: -Werror=unused-result.
#ifdef CI_REFUSE_DISCARDED_RELEASE
[[maybe_unused]] void misuse() {
    LinkOut kernel = makeKernel();
    kernel.release(); // refused here
}
#endif

#ifdef CI_REFUSE_DISCARDED_KERNEL
[[maybe_unused]] void misuse() {
    tarn_ci::createKernel(someBytes()); // refused here
}
#endif

#ifdef CI_REFUSE_DISCARDED_FLUSH
[[maybe_unused]] void misuse(WriteStream &stream) {
    stream.flush(); // refused here
}
#endif

#ifdef CI_REFUSE_DISCARDED_READ
[[maybe_unused]] void misuse(ReadStream &stream) {
    stream.read(); // refused here
}
#endif

#ifdef CI_REFUSE_DISCARDED_SERIALIZE_WITH
[[maybe_unused]] void misuse(LinkOut &kernel) {
    tarn_ci::serializeWith(kernel.compileOuts(), nullptr, nullptr); // refused here
}
#endif

#ifdef CI_REFUSE_DISCARDED_PROBE
[[maybe_unused]] void misuse() {
    tarn_ci::exeInfo(someBytes()); // refused here
}
#endif

#ifdef CI_REFUSE_DISCARDED_C_WORD
[[maybe_unused]] void misuse() {
    tarn_ci::exeInfoOrAllOnes(someBytes()); // refused here
}
#endif

// clang only: a view or a stream over a container that dies at the end of
// the statement.
#ifdef CI_REFUSE_DANGLING_VIEW
[[maybe_unused]] uint8_t misuse() {
    const ByteView view = std::vector<uint8_t>{1, 2, 3}; // refused here
    return view[0];
}
#endif

#ifdef CI_REFUSE_DANGLING_STREAM
[[maybe_unused]] bool misuse() {
    const ReadStream stream = ReadStream::create(std::vector<uint8_t>{1, 2, 3}); // refused here
    return static_cast<bool>(stream);
}
#endif

} // namespace ci_contracts
