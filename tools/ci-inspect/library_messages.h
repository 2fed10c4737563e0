// The compiler library writes its own "[C+I Error]" lines to standard error
// while it reads a binary, with the binary's bytes as they are (a stack-size
// text, whole). While the tool inspects a binary it holds standard error in
// a file of its own, then writes what was held as one line, escaped as its
// own text is (text_escape.h): so the library's line reaches a terminal
// without a control sequence or a line break the binary put there.
#ifndef CI_INSPECT_TOOL_LIBRARY_MESSAGES_H
#define CI_INSPECT_TOOL_LIBRARY_MESSAGES_H

namespace ci_inspect {

class LibraryMessages {
public:
    // Starts holding standard error. When no file can be had for it, the
    // library's lines go out as they are.
    LibraryMessages() noexcept;
    // Puts standard error back, dropping what was held if release() was
    // not called.
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages &) = delete;
    LibraryMessages &operator=(const LibraryMessages &) = delete;

    // Puts standard error back and writes what was held there, escaped.
    void release();

private:
    void restore() noexcept;

    int held_ = -1;  // where standard error goes meanwhile
    int saved_ = -1; // standard error itself
};

} // namespace ci_inspect

#endif
