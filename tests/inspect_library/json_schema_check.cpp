/*
 * Checks a JSON document against a JSON Schema and gives back the first fault found as text, or an
 * empty string when there is none. The schema is walked keyword by keyword: `check` hands its
 * members to `keyword`, which calls `check` again for subschemas, so the two recurse together down
 * schema and document. A path such as "/a/0" grows with the descent and opens the fault text. The
 * root schema is the one piece of shared state, kept so that references can be resolved from any
 * depth.
 */
#include "json_schema_check.h"

#include <regex>

namespace ci_test {
namespace {

using nlohmann::json;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes 0xc3 0xa9
// count as one character. `minLength` is measured this way, not in bytes.
size_t codePoints(const std::string &text) {
    size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return count;
}

// A type name outside this list matches no value, so a misspelt type in a schema shows up as a
// fault.
bool hasType(const json &value, const std::string &type) {
    if (type == "object")
        return value.is_object();
    if (type == "array")
        return value.is_array();
    if (type == "string")
        return value.is_string();
    if (type == "integer")
        return value.is_number_integer();
    if (type == "number")
        return value.is_number();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "null")
        return value.is_null();
    return false;
}

// Numbers compare as numbers, whether stored signed or unsigned.
bool sameValue(const json &a, const json &b) {
    if (a.is_number() && b.is_number())
        return a.is_number_float() || b.is_number_float() ? a.get<double>() == b.get<double>()
               : a.is_number_unsigned() && b.is_number_unsigned()
                   ? a.get<uint64_t>() == b.get<uint64_t>()
                   : a.get<int64_t>() == b.get<int64_t>();
    return a == b;
}

// An unsigned value is compared as an integer, since a double cannot hold every 64-bit number
// exactly. The sign of the bound is tested first: -1 turned into uint64_t would be huge, and 5
// would then count as below a minimum of -1.
bool below(const json &value, const json &bound) {
    if (value.is_number_unsigned() && bound.is_number_integer())
        return bound.get<int64_t>() >= 0 && value.get<uint64_t>() < bound.get<uint64_t>();
    return value.get<double>() < bound.get<double>();
}
// The mirror of `below`: a negative bound is under every unsigned value, so the answer is true
// before any conversion to unsigned.
bool above(const json &value, const json &bound) {
    if (value.is_number_unsigned() && bound.is_number_integer())
        return bound.get<int64_t>() < 0 || value.get<uint64_t>() > bound.get<uint64_t>();
    return value.get<double>() > bound.get<double>();
}

// Holds the root schema by reference, so the root must outlive the checker.
class Checker {
public:
    explicit Checker(const json &root) : root_(root) {}

    std::string check(const json &schema, const json &value, const std::string &at) const {
        if (schema.is_boolean())
            return schema.get<bool>() ? "" : at + ": no value allowed";
        // nlohmann::json keeps object members sorted by key, so the fault reported is that of the
        // first failing keyword in key order, not in the order the schema was written.
        for (auto it = schema.begin(); it != schema.end(); ++it) {
            std::string fault = keyword(schema, it.key(), it.value(), value, at);
            if (!fault.empty())
                return fault;
        }
        return {};
    }

private:
    // Takes the whole schema besides the keyword's own argument because some keywords depend on
    // their siblings: `additionalProperties` reads `properties`, and `if` reads `then` and `else`.
    // Those two are passed over when met by themselves.
    std::string keyword(const json &schema, const std::string &key, const json &arg,
                        const json &value, const std::string &at) const {
        if (key == "$schema" || key == "$id" || key == "title" || key == "description" ||
            key == "$defs" || key == "then" || key == "else")
            return {};
        if (key == "$ref") {
            const std::string ref = arg.get<std::string>();
            if (ref.rfind("#/", 0) != 0)
                return at + ": unknown reference " + ref;
            // Dropping the "#" leaves a JSON pointer: "#/$defs/x" becomes "/$defs/x", looked up
            // from the root and not from the current subschema. `at` throws if nothing is there.
            return check(root_.at(json::json_pointer(ref.substr(1))), value, at);
        }
        if (key == "type") {
            const json types = arg.is_array() ? arg : json::array({arg});
            for (const json &type : types)
                if (hasType(value, type.get<std::string>()))
                    return {};
            return at + ": not of type " + arg.dump();
        }
        if (key == "enum") {
            for (const json &allowed : arg)
                if (sameValue(allowed, value))
                    return {};
            return at + ": not in enum";
        }
        if (key == "const")
            return sameValue(arg, value) ? "" : at + ": not " + arg.dump();
        // A value that is not a number passes, as bounds restrict numbers alone; refusing other
        // types is left to `type`.
        if (key == "minimum")
            return value.is_number() && below(value, arg) ? at + ": below minimum" : "";
        if (key == "maximum")
            return value.is_number() && above(value, arg) ? at + ": above maximum" : "";
        if (key == "minLength")
            return value.is_string() && codePoints(value.get<std::string>()) < arg.get<size_t>()
                       ? at + ": too short"
                       : "";
        if (key == "pattern") {
            if (!value.is_string())
                return {};
            // The search is unanchored, so a pattern has to carry its own ^ and $ to cover the
            // whole string.
            const std::regex pattern(arg.get<std::string>(), std::regex::ECMAScript);
            return std::regex_search(value.get<std::string>(), pattern)
                       ? ""
                       : at + ": does not match " + arg.get<std::string>();
        }
        if (key == "properties") {
            if (!value.is_object())
                return {};
            // Members absent from the value are skipped here; `required` is what reports them.
            for (auto it = arg.begin(); it != arg.end(); ++it)
                if (value.contains(it.key())) {
                    std::string fault = check(it.value(), value.at(it.key()), at + "/" + it.key());
                    if (!fault.empty())
                        return fault;
                }
            return {};
        }
        if (key == "additionalProperties") {
            if (!value.is_object())
                return {};
            // A named empty object, so that the reference below has something lasting to bind to
            // when the schema has no `properties`.
            const json none = json::object();
            const json &properties = schema.contains("properties") ? schema["properties"] : none;
            for (auto it = value.begin(); it != value.end(); ++it)
                if (!properties.contains(it.key())) {
                    std::string fault = check(arg, it.value(), at + "/" + it.key());
                    // The += operators group from the right: ")" goes onto `fault` first, then the
                    // result onto the message. With `false` as the argument, a root member x gives
                    // ": member x not allowed (/x: no value allowed)".
                    if (!fault.empty())
                        return at + ": member " + it.key() + " not allowed (" += fault += ")";
                }
            return {};
        }
        if (key == "required") {
            if (!value.is_object())
                return {};
            for (const json &name : arg)
                if (!value.contains(name.get<std::string>()))
                    return at + ": lacks " + name.get<std::string>();
            return {};
        }
        if (key == "dependentRequired") {
            if (!value.is_object())
                return {};
            for (auto it = arg.begin(); it != arg.end(); ++it)
                if (value.contains(it.key()))
                    for (const json &name : it.value())
                        if (!value.contains(name.get<std::string>()))
                            return at + ": " + it.key() + " without " + name.get<std::string>();
            return {};
        }
        if (key == "items") {
            if (!value.is_array())
                return {};
            for (size_t i = 0; i < value.size(); ++i) {
                std::string fault = check(arg, value[i], at + "/" + std::to_string(i));
                if (!fault.empty())
                    return fault;
            }
            return {};
        }
        if (key == "minItems")
            return value.is_array() && value.size() < arg.get<size_t>() ? at + ": too few items"
                                                                        : "";
        if (key == "uniqueItems") {
            if (!value.is_array() || !arg.get<bool>())
                return {};
            // Compares every pair through `sameValue`, so 1 and 1.0 count as equal items.
            for (size_t i = 0; i < value.size(); ++i)
                for (size_t j = i + 1; j < value.size(); ++j)
                    if (sameValue(value[i], value[j]))
                        return at + ": items " + std::to_string(i) + " and " + std::to_string(j) +
                               " are equal";
            return {};
        }
        if (key == "allOf") {
            for (const json &each : arg) {
                std::string fault = check(each, value, at);
                if (!fault.empty())
                    return fault;
            }
            return {};
        }
        // All branches are tried without stopping at a match, because `oneOf` must know whether
        // there was a second one. The branches' own faults are dropped.
        if (key == "anyOf" || key == "oneOf") {
            size_t matches = 0;
            for (const json &each : arg)
                matches += check(each, value, at).empty();
            if (matches == 0)
                return at + ": matches none of " + key;
            return key == "oneOf" && matches > 1 ? at + ": matches more than one of oneOf" : "";
        }
        if (key == "not")
            return check(arg, value, at).empty() ? at + ": matches what `not` forbids" : "";
        // A fault from the condition merely selects the branch and is never reported; a missing
        // branch accepts the value.
        if (key == "if") {
            const char *branch = check(arg, value, at).empty() ? "then" : "else";
            return schema.contains(branch) ? check(schema[branch], value, at) : "";
        }
        // An unknown keyword is a fault, so a schema cannot rely on a rule that would be silently
        // ignored.
        return at + ": the check does not know the keyword " + key;
    }

    const json &root_;
};

} // namespace

// The schema is passed twice, as the root for references and as the place to start. The empty path
// stands for the document itself, so a fault at the top begins with ": ".
std::string schemaFault(const json &schema, const json &document) {
    return Checker(schema).check(schema, document, "");
}

} // namespace ci_test
