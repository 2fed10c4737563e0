// The JSON writer's documents, written out by hand: a comma between the
// values of one level and nowhere else, whatever was written at that depth
// before; numbers at both ends of their range; every kind of value in an
// array, after a key and at the top. (Its strings are checked against the
// oracle in text_escape_test.cpp.)
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json_writer.h"

namespace {

using ci_inspect::JsonWriter;

TEST(JsonWriter, SeparatesTheValuesOfEachLevelOnly) {
    JsonWriter json;
    json.beginObject();
    json.key("empty");
    json.beginArray();
    json.endArray();
    // Two arrays, then two objects, at one depth: each starts without a comma.
    json.key("lists");
    json.beginArray();
    json.beginArray();
    json.number(uint64_t{1});
    json.number(uint64_t{2});
    json.endArray();
    json.beginArray();
    json.number(uint64_t{3});
    json.endArray();
    json.beginObject();
    json.endObject();
    json.beginObject();
    json.member("a", true);
    json.nullMember("b");
    json.endObject();
    json.endArray();
    json.member("after", "x");
    json.endObject();
    EXPECT_EQ(json.text(), "{\"empty\":[],\"lists\":[[1,2],[3],{},{\"a\":true,\"b\":null}],"
                           "\"after\":\"x\"}");
    EXPECT_FALSE(nlohmann::json::parse(json.text(), nullptr, false).is_discarded());
}

TEST(JsonWriter, EveryKindOfValue) {
    JsonWriter json;
    json.beginArray();
    json.number(uint64_t{0});
    json.number(std::numeric_limits<uint64_t>::max());
    json.number(std::numeric_limits<int64_t>::min());
    json.number(int64_t{-1});
    json.boolean(false);
    json.boolean(true);
    json.null();
    json.string("");
    json.string(std::string_view("a\0b", 3));
    json.endArray();
    EXPECT_EQ(json.text(), "[0,18446744073709551615,-9223372036854775808,-1,false,true,null,"
                           "\"\",\"a\\u0000b\"]");
    // Members of each type the reports write.
    JsonWriter members;
    members.beginObject();
    members.member("u32", uint32_t{4294967295u});
    members.member("int", -2);
    members.member("u64", uint64_t{1} << 63);
    members.member("text", std::string("t\n"));
    members.endObject();
    EXPECT_EQ(members.text(),
              "{\"u32\":4294967295,\"int\":-2,\"u64\":9223372036854775808,\"text\":\"t\\n\"}");
    // take() hands the document over and leaves the writer empty.
    const std::string taken = members.take();
    EXPECT_EQ(taken.front(), '{');
    EXPECT_EQ(members.text(), "");
}

} // namespace
