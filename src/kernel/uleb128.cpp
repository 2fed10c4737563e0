// The fixed error texts of the ULEB128 reader; the reader itself is inline.
#include "kernel/uleb128.h"

namespace ci_compiler {

const char *const kUlebPastEnd = "malformed uleb128, extends past end";
const char *const kUlebTooBig = "uleb128 too big for uint64";
const char *const kUlebTooLong = "malformed uleb128, longer than 10 bytes";

} // namespace ci_compiler
