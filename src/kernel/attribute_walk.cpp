// Texts of the attribute walk; the walk itself is an inline template so a
// visitor costs no call per entry.
#include "kernel/attribute_walk.h"

namespace ci_compiler {

const char *const kStringPastEnd = "unterminated string, extends past end";

const char *attributeWalkStopText(AttributeWalkStopReason reason) {
    switch (reason) {
    case AttributeWalkStopReason::End:
        return "end";
    case AttributeWalkStopReason::TagCutOff:
        return "tag cut off";
    case AttributeWalkStopReason::ValueCutOff:
        return "value cut off";
    case AttributeWalkStopReason::StringCutOff:
        return "string cut off";
    }
    return "unknown";
}

const char *attributeEntryKindText(AttributeEntryKind kind) {
    switch (kind) {
    case AttributeEntryKind::String:
        return "string";
    case AttributeEntryKind::Kept:
        return "kept value";
    case AttributeEntryKind::NumberThenString:
        return "value then string";
    }
    return "unknown";
}

} // namespace ci_compiler
