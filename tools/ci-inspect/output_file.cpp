/*
 * Replaces an output file in one step. checkOutputTarget resolves the path into an OutputTarget,
 * PendingOutput::write fills a temporary file in that target's directory and hands back what the
 * file then holds, and commit renames it into place. Comparing the bytes between write and commit
 * is left to the caller. A nonempty temporary_ names a file still to be removed; the destructor,
 * write and commit all rely on that.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "messages.h"
#include "text_escape.h"

namespace ci_inspect {
namespace {

std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    // A bare name such as "out" lies in "."; "/out" gives "/", not the empty string that cutting
    // at the slash would leave.
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writeAll(int fd, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that makes no progress sets no errno, so one is supplied for the caller's
            // error text.
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The file's bytes from its start, and nothing past `size` of them.
bool readBackAll(int fd, size_t size, std::vector<uint8_t> *bytes) {
    // pread takes its own offset, which matters because writeAll has left the descriptor's
    // position at the end. A short file is no failure here: the result is simply shorter, and the
    // caller's comparison shows it.
    bytes->assign(size + 1, 0); // one more byte shows a file longer than written
    size_t have = 0;
    for (;;) {
        ssize_t got =
            ::pread(fd, bytes->data() + have, bytes->size() - have, static_cast<off_t>(have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0 || (have += static_cast<size_t>(got)) == bytes->size())
            break;
    }
    bytes->resize(have);
    return true;
}

mode_t creationMode() {
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // result is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

int checkOutputTarget(const std::string &path, const std::vector<std::string> &inputs, bool force,
                      OutputTarget *target) {
    const std::string shown = escapedText(path);
    target->path = path;
    struct stat link;
    // lstat sees a dangling symbolic link as present, so it reaches the stat below and is refused
    // instead of passing for a free name.
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT)
            return usageError("the output " + shown + ": " + errorText(errno));
        // Nothing there: no input can be it.
        target->renamed = path;
        target->directory = directoryOf(path);
        target->mode = creationMode();
        return -1;
    }
    struct stat file;
    if (::stat(path.c_str(), &file) != 0)
        return usageError("the output " + shown + " is a symbolic link to nothing");
    // This comes before the `force` test, so --force cannot replace an input. An input that cannot
    // be examined is passed over.
    for (const std::string &input : inputs) {
        struct stat other;
        const bool found =
            input == "-" ? ::fstat(STDIN_FILENO, &other) == 0 : ::stat(input.c_str(), &other) == 0;
        if (found && sameFile(file, other))
            return usageError(
                "the output " + shown + " is the input " +
                (input == "-" ? std::string("on standard input") : escapedText(input)));
    }
    if (!S_ISREG(file.st_mode))
        return usageError("the output " + shown + " is not a regular file");
    if (!force)
        return usageError("the output " + shown + " exists ('--force' replaces it)");
    // Renaming over a symbolic link would replace the link itself; the resolved path replaces the
    // file it leads to.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return usageError("the output " + shown + ": " + errorText(errno));
    target->exists = true;
    target->renamed = resolved;
    target->directory = directoryOf(target->renamed);
    target->mode = file.st_mode & 07777;
    return -1;
}

PendingOutput::~PendingOutput() {
    discard();
}

void PendingOutput::discard() {
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool PendingOutput::write(const OutputTarget &target, const std::vector<uint8_t> &bytes,
                          std::vector<uint8_t> *readBack, std::string *error) {
    discard();
    std::string name = target.directory + "/.ci-inspect-XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    // mkostemp writes the chosen name into the buffer, and creates the file with mode 0600, hence
    // the fchmod below.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = errorText(errno);
        return false;
    }
    temporary_ = pattern.data();
    renamed_ = target.renamed;
    directory_ = target.directory;
    bool ok = ::fchmod(fd, target.mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0 &&
              readBackAll(fd, bytes.size(), readBack);
    // close may overwrite errno, so the first failure's reason is kept; close's own counts only
    // when all before it succeeded.
    const int why = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
    } else {
        errno = why;
    }
    if (!ok) {
        *error = errorText(errno);
        discard();
    }
    return ok;
}

bool PendingOutput::commit(std::string *error) {
    if (::rename(temporary_.c_str(), renamed_.c_str()) != 0) {
        *error = errorText(errno);
        discard();
        return false;
    }
    // The temporary name is gone now, so the destructor must not unlink it.
    temporary_.clear();
    // The rename itself on disk; a directory that cannot be synced still
    // holds the complete file under one name or the other.
    const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace ci_inspect
