// A JSON Schema check for the keywords the inspector's schema uses
// (docs/ci-inspect.schema.json): type, enum, const, the numeric and length
// bounds, pattern, properties, additionalProperties, required,
// dependentRequired, items, minItems, uniqueItems, allOf, anyOf, oneOf,
// not, if/then/else and local $ref. A keyword it does not know fails the
// check, so a schema that grows one is not half checked. For the fuzz
// target, which checks every document in-process; the tests check with a
// full validator.
#ifndef CI_TEST_JSON_SCHEMA_CHECK_H
#define CI_TEST_JSON_SCHEMA_CHECK_H

#include <string>

#include <nlohmann/json.hpp>

namespace ci_test {

// Empty when `document` is valid against `schema`, else where it is not
// ("/refusal/code: above maximum").
std::string schemaFault(const nlohmann::json &schema, const nlohmann::json &document);

} // namespace ci_test

#endif
