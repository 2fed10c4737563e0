// Names of the argument type word and execution-info flag bits, and the
// small text helpers the reports share.
#ifndef CI_INSPECT_NAMES_H
#define CI_INSPECT_NAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ci_inspect {

// The names of the set bits, lowest first; bits without a name are gathered
// into one trailing hex mask ("0x7fffffffffffff00").
std::vector<std::string> typeWordBits(uint64_t word);
std::vector<std::string> exeInfoBits(uint64_t flags);

// "0x1c": lowercase hex with a base prefix and no padding.
std::string hex(uint64_t value);

// Bytes as "31 30 0d 0a"; past `limit` bytes an ellipsis ("... (40 bytes)").
std::string hexBytes(const uint8_t *data, size_t size, size_t limit = 32);

// Bytes from a binary between double quotes, escaped as text_escape.h says.
std::string quoted(const std::string &bytes);

std::string join(const std::vector<std::string> &parts, const char *separator);

} // namespace ci_inspect

#endif
