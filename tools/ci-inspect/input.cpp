#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "messages.h"

namespace ci_inspect {
namespace {

std::string boundText(uint64_t maxSize) {
    return "the bound of " + std::to_string(maxSize) + " bytes (--max-size)";
}

// Reads from fd wait for their bytes from now on.
bool clearNonBlocking(int fd, std::string *error) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        *error = errorText(errno);
        return false;
    }
    return true;
}

// read() until `size` bytes are in or the input ends; the count read, or
// -1 with errno.
ssize_t readFully(int fd, uint8_t *data, size_t size) {
    size_t have = 0;
    while (have < size) {
        ssize_t got = ::read(fd, data + have, size - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(have);
}

bool readRegular(int fd, const struct stat &info, uint64_t maxSize, std::vector<uint8_t> *bytes,
                 std::string *error) {
    // Standard input may have been read from already.
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0)
        at = 0;
    const uint64_t size = info.st_size > at ? static_cast<uint64_t>(info.st_size - at) : 0;
    if (size > maxSize) {
        *error = std::to_string(size) + " bytes, more than " + boundText(maxSize);
        return false;
    }
    bytes->resize(size);
    const ssize_t got = readFully(fd, bytes->data(), bytes->size());
    uint8_t extra = 0;
    const ssize_t more = got < 0 ? 0 : readFully(fd, &extra, 1);
    if (got < 0 || more < 0) {
        *error = errorText(errno);
        return false;
    }
    if (static_cast<uint64_t>(got) != size || more != 0) {
        *error = "it changed while it was read";
        return false;
    }
    return true;
}

// An input of no size known beforehand, read into *bytes as it grows; a
// named pipe (`namedPipe`) is still non-blocking, so that its first read
// tells whether it has a writer.
bool readStream(int fd, bool namedPipe, uint64_t maxSize, std::vector<uint8_t> *bytes,
                std::string *error) {
    const uint64_t cap = maxSize + 1; // one byte past the bound shows it is passed
    constexpr size_t kStep = size_t{64} << 10;
    size_t have = 0;
    bytes->clear();
    bool waiting = namedPipe;
    for (;;) {
        if (have == bytes->size()) {
            if (have >= cap)
                break;
            const uint64_t grown = have + (have > kStep ? have : kStep);
            bytes->resize(static_cast<size_t>(grown < cap ? grown : cap));
        }
        ssize_t got = ::read(fd, bytes->data() + have, bytes->size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (waiting) {
            // End of file before the pipe was waited on: nobody holds it
            // open for writing.
            if (got == 0 && have == 0) {
                *error = "a named pipe without a writer";
                return false;
            }
            waiting = false;
            const int why = errno;
            if (!clearNonBlocking(fd, error))
                return false;
            errno = why;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
        }
        if (got < 0) {
            *error = errorText(errno);
            return false;
        }
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
    }
    bytes->resize(have);
    if (have > maxSize) {
        *error = "not a regular file, and more than " + boundText(maxSize);
        return false;
    }
    return true;
}

} // namespace

bool readInput(const std::string &path, uint64_t maxSize, std::vector<uint8_t> *bytes,
               std::string *error) {
    const bool standardInput = path == "-";
    // Non-blocking, so that opening a named pipe does not wait for a writer.
    const int fd = standardInput
                       ? STDIN_FILENO
                       : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errorText(errno);
        return false;
    }
    struct stat info;
    bool ok = false;
    if (::fstat(fd, &info) != 0) {
        *error = errorText(errno);
    } else if (S_ISDIR(info.st_mode)) {
        *error = errorText(EISDIR);
    } else if (S_ISREG(info.st_mode)) {
        ok = readRegular(fd, info, maxSize, bytes, error);
    } else {
        const bool namedPipe = !standardInput && S_ISFIFO(info.st_mode);
        ok = (standardInput || namedPipe || clearNonBlocking(fd, error)) &&
             readStream(fd, namedPipe, maxSize, bytes, error);
    }
    if (!standardInput)
        ::close(fd);
    return ok;
}

} // namespace ci_inspect
