// The fuzz target's in-process schema check, on the installed schema: it
// accepts the documents of real inspections (which the tests also give to a
// full validator) and refuses each fault a document can have, one per
// keyword family the schema uses.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/elf_builder.h"
#include "inspect_library/json_schema_check.h"
#include "tarn_ci_inspect.h"

namespace {

using nlohmann::json;

// A schema file that cannot be opened leaves the stream with nothing to read, and the parse
// throws, so the test cannot go on with an empty schema.
json loadSchema() {
    std::ifstream in(CI_INSPECT_SCHEMA);
    return json::parse(in);
}

// Parsing copies the report's text into a document of its own, so the inspection can be freed
// before the return.
json documentOf(const char *fixture, unsigned options) {
    const ci_test::Bytes binary = ci_test::readFile(ci_test::fixturePath(fixture));
    CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), options);
    json doc = json::parse(ciInspectJsonReport(inspection, fixture));
    ciInspectFree(inspection);
    return doc;
}

TEST(SchemaCheck, AcceptsRealDocumentsAndRefusesEachFault) {
    const json schema = loadSchema();
    const unsigned all = CI_INSPECT_LINT | CI_INSPECT_COMPILE_OUT;
    const json accepted = documentOf("kernel_basic.elf", all);
    const json refused = documentOf("inspect_stack_sign_blank.elf", all);
    for (const char *fixture : {"kernel_basic.elf", "inspect_args.elf", "inspect_stack_crlf.elf",
                                "inspect_not_elf.txt", "inspect_heap_above_32_bits.elf"})
        EXPECT_EQ(ci_test::schemaFault(schema, documentOf(fixture, all)), "") << fixture;

    struct Fault {
        const char *what;
        json document;
    };
    std::vector<Fault> faults;
    // The document comes by value, so each fault starts from an unedited one and faults do not
    // pile up. Assigning through the pointer creates a member that is absent, such as
    // /localSize/extra, as well as replacing one that is there.
    auto edit = [&faults](const char *what, json doc, const std::string &pointer, json value) {
        doc[json::json_pointer(pointer)] = std::move(value);
        faults.push_back({what, std::move(doc)});
    };
    edit("a number above its maximum", accepted, "/localSize/heap", 4294967296ULL);
    // The report gives bssSection only beside a size that was cut, so 4294967295, which still fits
    // 32 bits, is one too small.
    edit("a number below its minimum", accepted, "/localSize/bssSection", 4294967295ULL);
    edit("a member not in the schema", accepted, "/localSize/extra", 1);
    edit("a value of another type", accepted, "/accepted", "yes");
    // The section and message are well formed, which leaves the kind as the one thing to refuse.
    edit("a value outside its enum", accepted, "/lint/0",
         json{{"kind", "nonsense"}, {"section", ".text"}, {"message", "x"}});
    edit("a string that misses its pattern", refused, "/refusal/name", "Bad Name");
    edit("an empty string where one is required", accepted, "/lint/0",
         json{{"kind", "stack-text"}, {"section", ".text"}, {"message", ""}});
    edit("offset without its length and bytes", accepted, "/lint/0",
         json{{"kind", "stack-text"}, {"section", ".text"}, {"offset", 1}, {"message", "x"}});
    edit("the refusal of an accepted binary (if/then, not)", accepted, "/refusal",
         refused["refusal"]);
    // A sum that did not wrap leaves this member out of the report, so false is refused even where
    // it would be true to the binary.
    edit("a const other than its value", accepted, "/localSize/wraps", false);
    // The edit helper can only set a value, so the removal is made on a separate copy.
    json missing = refused;
    missing.erase("refusal");
    faults.push_back({"a required member missing (if/else)", missing});
    for (const Fault &fault : faults)
        EXPECT_NE(ci_test::schemaFault(schema, fault.document), "") << fault.what;

    // A keyword the check does not know fails it.
    json grown = schema;
    // The unedited schema is expected to accept this same document above, so a fault here comes
    // from the added keyword.
    grown["properties"]["file"]["maxLength"] = 4;
    EXPECT_NE(ci_test::schemaFault(grown, accepted), "");
}

} // namespace
