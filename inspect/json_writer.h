// A JSON document written straight into one buffer, member by member, in
// the order given: nothing is built on the side, so a failed allocation
// leaves only the buffer to release, and releasing it allocates nothing.
#ifndef CI_INSPECT_JSON_WRITER_H
#define CI_INSPECT_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ci_inspect {

class JsonWriter {
public:
    // Values: at the top, in an array, or after key().
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(const char *name);
    void string(std::string_view text);
    void number(uint64_t value);
    void number(int64_t value);
    void boolean(bool value);
    void null();

    // key() and a value in one.
    template <class Value> void member(const char *name, const Value &value) {
        key(name);
        write(value);
    }
    void nullMember(const char *name) {
        key(name);
        null();
    }

    void reserve(size_t bytes) { out_.reserve(bytes); }
    const std::string &text() const { return out_; }
    // The document, moved out: the writer is left empty.
    std::string take() { return std::move(out_); }

private:
    void write(const std::string &text) { string(text); }
    void write(std::string_view text) { string(text); }
    void write(const char *text) { string(text); }
    void write(bool value) { boolean(value); }
    void write(uint64_t value) { number(value); }
    void write(uint32_t value) { number(uint64_t{value}); }
    void write(unsigned long long value) { number(static_cast<uint64_t>(value)); }
    void write(int value) { number(int64_t{value}); }
    void open(char bracket);
    void close(char bracket);
    void separate();

    std::string out_;
    // Per open level (bit `depth_`), whether a value was written in it.
    uint64_t filled_ = 0;
    unsigned depth_ = 0;
    bool afterKey_ = false;
};

// A JSON string literal, quotes included, appended to `out`; each byte that
// is not part of valid UTF-8 becomes U+FFFD (validUtf8, text_escape.h). The
// quote, the backslash and the C0 controls are escaped (\b, \t, \n, \f, \r,
// else \u00hh in lowercase); everything else stands for itself.
void appendJsonString(std::string &out, std::string_view text);
std::string jsonString(std::string_view text);

} // namespace ci_inspect

#endif
