// Memory checks, with the counting allocator: creation allocates only the
// blocks its records hold, the attribute walk allocates nothing that grows
// with the section, a write stream's storage stays within twice its bytes,
// a list is written with one growth and read with exactly its callocs, and a
// flush makes exactly one copy. Prints one line per check; exits
// non-zero when any fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "bench_images.h"
#include "elf/service_binding.h"
#include "kernel/elf_attributes.h"
#include "stream/streams.h"
#include "support/alloc_injector.h"

namespace {

int gFailures = 0;

void report(bool ok, const char *what, const char *detailFormat, unsigned long long a,
            unsigned long long b) {
    std::printf("%s  %s: ", ok ? "ok  " : "FAIL", what);
    std::printf(detailFormat, a, b);
    std::printf("\n");
    if (!ok) {
        ++gFailures;
    }
}

struct Blocks {
    unsigned long long allocatedBytes = 0;
    unsigned long long heldBytes = 0;
    unsigned long long largest = 0;
    long held = 0;
    long allocations = 0;
};

// What the armed injector saw: every block, and those not given back.
Blocks blocksOf(const ci_test::AllocInjector &injector) {
    Blocks b;
    size_t nEvents = 0;
    size_t nReleases = 0;
    const ci_test::AllocEvent *events = injector.events(&nEvents);
    const ci_test::ReleaseEvent *releases = injector.releases(&nReleases);
    std::set<const void *> released;
    for (size_t i = 0; i < nReleases; ++i) {
        released.insert(releases[i].block);
    }
    b.allocations = injector.count();
    for (size_t i = 0; i < nEvents; ++i) {
        b.allocatedBytes += events[i].size;
        if (events[i].size > b.largest) {
            b.largest = events[i].size;
        }
        if (released.count(injector.block(i)) == 0) {
            b.heldBytes += events[i].size;
            ++b.held;
        }
    }
    return b;
}

void creationAllocatesOnlyItsRecords(uint64_t size, const char *label) {
    const ci_bench::KernelImage img = ci_bench::kernelImage(size, 16);
    // Open the service and resolve the slots outside the counted region.
    {
        CiLinkOut *warm = nullptr;
        _ciCreateKernelWithBinary(img.bytes.data(), img.bytes.size(), &warm);
        ciFreeLinkOut(&warm);
    }
    CiLinkOut *out = nullptr;
    Blocks b;
    {
        ci_test::AllocInjector injector;
        if (_ciCreateKernelWithBinary(img.bytes.data(), img.bytes.size(), &out) != 1) {
            report(false, label, "creation failed (%llu %llu)", 0, 0);
            return;
        }
        b = blocksOf(injector);
    }
    // The records' blocks: the copies, and a few hundred bytes of records
    // and argument words.
    const unsigned long long copies =
        img.bytes.size() + img.copied.text + img.copied.rodata + img.copied.local;
    const unsigned long long recordSlack = 1024;
    char what[128];
    std::snprintf(what, sizeof what, "creation %s: bytes held by the records vs the copies", label);
    report(b.heldBytes >= copies && b.heldBytes <= copies + recordSlack, what, "%llu held, %llu copied",
           b.heldBytes, copies);
    std::snprintf(what, sizeof what, "creation %s: bytes allocated and given back within the call", label);
    report(b.allocatedBytes - b.heldBytes <= recordSlack, what, "%llu (limit %llu)",
           b.allocatedBytes - b.heldBytes, recordSlack);
    std::snprintf(what, sizeof what, "creation %s: blocks held, blocks allocated", label);
    report(b.held == 12, what, "%llu held of %llu", static_cast<unsigned long long>(b.held),
           static_cast<unsigned long long>(b.allocations));
    ciFreeLinkOut(&out);
}

ci_bench::Bytes attributeSection(size_t pairs) {
    ci_bench::Bytes bytes;
    for (size_t i = 0; i < pairs; ++i) {
        bytes.push_back(static_cast<uint8_t>(116 + i % 8)); // kept tags 116..123
        bytes.push_back(static_cast<uint8_t>(i & 0x7f));
    }
    return bytes;
}

void attributeWalkDoesNotGrow() {
    long counts[2];
    const size_t pairs[2] = {8, size_t{64} * 1024};
    for (int i = 0; i < 2; ++i) {
        const ci_bench::Bytes section = attributeSection(pairs[i]);
        ci_test::AllocInjector injector;
        const ci_compiler::AttributeMap map =
            ci_compiler::parseAttributeSection(section.data(), section.size());
        counts[i] = injector.count();
        if (map.empty()) {
            counts[i] = -1;
        }
    }
    report(counts[0] == 0 && counts[1] == 0, "attribute walk: allocations for 16 B and 128 KiB sections",
           "%llu and %llu", static_cast<unsigned long long>(counts[0]),
           static_cast<unsigned long long>(counts[1]));
}

void writeStreamWithinTwice() {
    ci_compiler::WriteStream stream(nullptr);
    std::vector<uint8_t> payload(4096, 0x5a);
    uint8_t *pointer = payload.data();
    bool within = true;
    unsigned long long worst = 0;
    long grows = 0;
    {
        ci_test::AllocInjector injector;
        // Entries of many sizes, as the compile-output walk makes them.
        for (uint32_t i = 0; i < 20000; ++i) {
            const uint32_t size = (i * 37u) % 600u;
            stream.serialize(&pointer, size, true);
            if (stream.getSize() != 0) {
                const unsigned long long ratio1000 = stream.capacity() * 1000ull / stream.getSize();
                if (ratio1000 > worst) {
                    worst = ratio1000;
                }
                within = within && stream.capacity() <= 2ull * stream.getSize();
            }
        }
        grows = injector.count();
    }
    report(within && !stream.failed(), "write stream: largest capacity / bytes (x1000), bytes",
           "%llu, %llu", worst, stream.getSize());
    report(grows <= 40, "write stream: growths for the bytes above (doubling)", "%llu for %llu bytes",
           static_cast<unsigned long long>(grows), stream.getSize());
}

// The write walk knows the list's length before it writes: one growth to
// exactly that. The read walk makes only the blocks the list is made of,
// each with one calloc: 1 item array, then per compile output its record,
// its function list, the function array and one block per function.
void listSerializationAllocations() {
    const uint32_t outs = 1000;
    const uint32_t funcs = 4;
    ci_bench::OwnedList owned(outs, funcs, 32);
    ci_compiler::WriteStream writer(nullptr);
    uint32_t written = 0;
    long writeAllocations = 0;
    {
        ci_test::AllocInjector injector;
        written = ciSerializeCompileOutList(&writer, nullptr, owned.list());
        writeAllocations = injector.count();
    }
    report(written == owned.serializedSize() && writeAllocations == 1 &&
               writer.capacity() == writer.getSize(),
           "list write 1000 x 4 x 32: allocations, capacity - bytes", "%llu, %llu",
           static_cast<unsigned long long>(writeAllocations),
           static_cast<unsigned long long>(writer.capacity() - writer.getSize()));

    ci_compiler::ReadStream reader(writer.getPtr(), writer.getSize());
    CiCompileOutList list{};
    uint32_t read = 0;
    long allocations = 0;
    long others = 0; // among the recorded events (the first 4096)
    {
        ci_test::AllocInjector injector;
        read = ciSerializeCompileOutList(&reader, nullptr, &list);
        allocations = injector.count();
        size_t n = 0;
        const ci_test::AllocEvent *events = injector.events(&n);
        for (size_t i = 0; i < n; ++i) {
            others += events[i].kind == ci_test::AllocKind::Calloc ? 0 : 1;
        }
    }
    const long expected = 1 + static_cast<long>(outs) * (3 + funcs);
    report(read == written && allocations == expected && others == 0,
           "list read 1000 x 4 x 32: allocations, of them not calloc", "%llu, %llu",
           static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(others));
    // ciFreeCompileOutList releases the list record too; hand it a copy.
    auto *rebuilt = static_cast<CiCompileOutList *>(std::malloc(sizeof list));
    if (rebuilt != nullptr) {
        *rebuilt = list;
        ciFreeCompileOutList(&rebuilt);
    }
}

size_t gAllocFnCalls = 0;
size_t gAllocFnSize = 0;
void *countingAlloc(size_t size) {
    ++gAllocFnCalls;
    gAllocFnSize = size;
    return std::malloc(size);
}

void flushMakesOneCopy() {
    ci_bench::OwnedList owned(100, 4, 32);
    for (CiAllocFn fn : {static_cast<CiAllocFn>(nullptr), &countingAlloc}) {
        ci_compiler::WriteStream stream(fn);
        ci_compiler::ReadWriteStream *base = &stream;
        ciSerializeCompileOutList(base, nullptr, owned.list());
        uint32_t size = 0;
        void *block = nullptr;
        Blocks b;
        gAllocFnCalls = 0;
        {
            ci_test::AllocInjector injector;
            block = stream.flush(&size);
            b = blocksOf(injector);
        }
        const bool same = block != nullptr && size == stream.getSize() &&
                          std::memcmp(block, stream.getPtr(), size) == 0;
        if (fn == nullptr) {
            report(same && b.allocations == 1 && b.allocatedBytes == size,
                   "flush without allocFn: allocations, bytes", "%llu, %llu",
                   static_cast<unsigned long long>(b.allocations), b.allocatedBytes);
        } else {
            // countingAlloc's own malloc is the one allocation the injector sees.
            report(same && gAllocFnCalls == 1 && gAllocFnSize == size && b.allocations == 1,
                   "flush with allocFn: allocFn calls, allocations", "%llu, %llu",
                   static_cast<unsigned long long>(gAllocFnCalls),
                   static_cast<unsigned long long>(b.allocations));
        }
        std::free(block);
    }
}

} // namespace

int main() {
    const bool smoke = ci_bench::smokeRun();
    creationAllocatesOnlyItsRecords(uint64_t{16} * 1024, "16 KiB");
    creationAllocatesOnlyItsRecords(smoke ? 160 * 1024 : 16 * 1024 * 1024, smoke ? "160 KiB" : "16 MiB");
    attributeWalkDoesNotGrow();
    writeStreamWithinTwice();
    listSerializationAllocations();
    flushMakesOneCopy();
    std::printf("%s\n", gFailures == 0 ? "memory checks: all passed" : "memory checks: FAILED");
    return gFailures == 0 ? 0 : 1;
}
