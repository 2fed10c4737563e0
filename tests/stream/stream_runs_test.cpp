// The walk moves a function's argument words as one run. A run must be
// exactly the per-entry field calls it stands for, on every input: the same
// bytes, counts, positions and failure state, wherever the stream has to
// grow and whatever the reader meets.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "stream/streams.h"

namespace {

using ci_compiler::ReadStream;
using ci_compiler::WriteStream;
using Bytes = std::vector<uint8_t>;

Bytes written(const WriteStream &s) {
    const uint8_t *p = s.getPtr();
    return p ? Bytes(p, p + s.getSize()) : Bytes();
}

std::vector<uint64_t> randomWords(std::mt19937_64 &rng, uint32_t count) {
    std::vector<uint64_t> words(count);
    for (uint64_t &w : words) {
        w = rng();
    }
    return words;
}

TEST(StreamRuns, WrittenRunIsTheEntriesOneByOne) {
    std::mt19937_64 rng(7);
    // Lead bytes put the run's start at every offset relative to the
    // doubling steps, so growth happens before, inside and after the run.
    for (uint32_t lead = 0; lead < 80; ++lead) {
        for (uint32_t count : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 31u, 200u}) {
            const std::vector<uint64_t> words = randomWords(rng, count);
            const Bytes prefix(lead, 0xAB);
            WriteStream byRun(nullptr);
            WriteStream byEntry(nullptr);
            if (lead != 0) {
                ASSERT_EQ(byRun.write(lead, prefix.data()), lead);
                ASSERT_EQ(byEntry.write(lead, prefix.data()), lead);
            }
            uint32_t expected = 0;
            for (uint32_t k = 0; k < count; ++k) {
                uint64_t word = words[k];
                expected += byEntry.writeField(&word, sizeof word, false);
            }
            EXPECT_EQ(byRun.writeWords(words.data(), count), expected) << lead << " " << count;
            EXPECT_EQ(written(byRun), written(byEntry)) << lead << " " << count;
            EXPECT_FALSE(byRun.failed());
        }
    }
}

TEST(StreamRuns, WrittenRunOnAFailedStreamWritesNothing) {
    WriteStream stream(nullptr);
    stream.markFailed();
    const uint64_t words[2] = {1, 2};
    EXPECT_EQ(stream.writeWords(words, 2), 0u);
    EXPECT_EQ(stream.getSize(), 0u);
}

struct ReadOutcome {
    uint32_t consumed;
    uint32_t readPos;
    bool failed;
    std::vector<uint64_t> words;
};

ReadOutcome readByRun(const Bytes &buffer, uint32_t count) {
    ReadStream stream(buffer.data(), static_cast<uint32_t>(buffer.size()));
    ReadOutcome out{0, 0, false, std::vector<uint64_t>(count, 0x5A5A5A5A5A5A5A5Aull)};
    out.consumed = stream.readWords(out.words.data(), count);
    out.readPos = stream.readPos();
    out.failed = stream.failed();
    return out;
}

ReadOutcome readByEntry(const Bytes &buffer, uint32_t count) {
    ReadStream stream(buffer.data(), static_cast<uint32_t>(buffer.size()));
    ReadOutcome out{0, 0, false, std::vector<uint64_t>(count, 0x5A5A5A5A5A5A5A5Aull)};
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t n = stream.readField(&out.words[k], sizeof(uint64_t), false);
        if (n == 0) {
            break;
        }
        out.consumed += n;
    }
    out.readPos = stream.readPos();
    out.failed = stream.failed();
    return out;
}

void expectSameRead(const Bytes &buffer, uint32_t count, const char *what) {
    const ReadOutcome run = readByRun(buffer, count);
    const ReadOutcome entry = readByEntry(buffer, count);
    EXPECT_EQ(run.consumed, entry.consumed) << what;
    EXPECT_EQ(run.readPos, entry.readPos) << what;
    EXPECT_EQ(run.failed, entry.failed) << what;
    EXPECT_EQ(run.words, entry.words) << what;
}

Bytes serializedWords(const std::vector<uint64_t> &words) {
    WriteStream stream(nullptr);
    for (uint64_t w : words) {
        stream.writeField(&w, sizeof w, false);
    }
    return written(stream);
}

TEST(StreamRuns, ReadRunIsTheEntriesOneByOneOnValidAndDamagedBytes) {
    std::mt19937_64 rng(11);
    for (uint32_t count : {1u, 7u, 8u, 9u, 17u, 40u}) {
        const Bytes valid = serializedWords(randomWords(rng, count));
        expectSameRead(valid, count, "valid");
        // Asked for fewer or more words than the bytes hold.
        expectSameRead(valid, count - 1, "fewer asked");
        expectSameRead(valid, count + 3, "more asked");
        for (size_t cut = 0; cut < valid.size(); ++cut) {
            expectSameRead(Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut)),
                           count, "prefix");
        }
        // Every byte changed: headers of good-looking groups, markers above
        // 3, pointer markers and wrong size words all go through here.
        for (size_t at = 0; at < valid.size(); ++at) {
            for (uint8_t change : {0x00, 0xFF, 0x01, 0x80, 0x03}) {
                Bytes damaged = valid;
                damaged[at] = static_cast<uint8_t>(change == 0x01   ? damaged[at] + 1
                                                   : change == 0x80 ? damaged[at] ^ 0x80
                                                                    : change);
                expectSameRead(damaged, count, "changed byte");
            }
        }
    }
}

TEST(StreamRuns, ReadRunStopsAtAPointerEntryAsTheFieldCallDoes) {
    // A value run that meets a pointer entry (the next record's) stops there.
    WriteStream stream(nullptr);
    uint64_t w = 42;
    stream.writeField(&w, sizeof w, false);
    uint64_t *block = &w;
    stream.writeField(&block, sizeof w, true);
    const Bytes bytes = written(stream);
    expectSameRead(bytes, 2, "value then pointer");
    EXPECT_EQ(readByRun(bytes, 2).consumed, 13u);
    EXPECT_TRUE(readByRun(bytes, 2).failed);
}

} // namespace
