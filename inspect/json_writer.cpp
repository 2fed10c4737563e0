#include "json_writer.h"

#include <nlohmann/json.hpp>

#include "text_escape.h"

namespace ci_inspect {

std::string jsonString(const std::string &text) {
    // A string value only: its destruction allocates nothing. The text is
    // made valid UTF-8 first, by the one convention of text_escape.h.
    return nlohmann::json(validUtf8(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    const uint64_t bit = uint64_t{1} << depth_;
    if (filled_ & bit)
        out_ += ',';
    filled_ |= bit;
}

void JsonWriter::open(char bracket) {
    separate();
    out_ += bracket;
    ++depth_;
    filled_ &= ~(uint64_t{1} << depth_);
}

void JsonWriter::close(char bracket) {
    --depth_;
    out_ += bracket;
}

void JsonWriter::key(const char *name) {
    separate();
    out_ += jsonString(name);
    out_ += ':';
    afterKey_ = true;
}

void JsonWriter::string(const std::string &text) {
    separate();
    out_ += jsonString(text);
}

void JsonWriter::number(uint64_t value) {
    separate();
    out_ += std::to_string(value);
}

void JsonWriter::number(int64_t value) {
    separate();
    out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    separate();
    out_ += "null";
}

} // namespace ci_inspect
