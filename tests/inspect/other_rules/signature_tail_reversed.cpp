// A test build of the library with one rule changed: the rest of the
// signature after its last comma is an argument exactly when it is empty,
// the shipped rule reversed, so that the library gives one argument more
// than the shipped one for a text that is empty or ends in a comma ("u32,":
// two), and one fewer for any other ("u32": none). The shipped splitter is
// linked in under another name and asked first; the words of the arguments
// it counts are read as the shipped library reads them.
#define signatureShape shippedSignatureShape
#include "decode/signature_tokens.cpp" // NOLINT(bugprone-suspicious-include): the shipped splitter, renamed
#undef signatureShape

namespace ci_compiler {

SignatureShape signatureShape(const char *text, size_t size) {
    SignatureShape shape = shippedSignatureShape(text, size);
    shape.tail = !shape.tail;
    shape.tokens = shape.commas + (shape.tail ? 1 : 0);
    return shape;
}

} // namespace ci_compiler
