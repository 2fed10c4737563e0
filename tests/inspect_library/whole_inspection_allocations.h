// How many allocations one whole inspection makes (the binary inspected with
// `options`, both reports, the release), counted with the injector: the
// bound of a test that fails each of them in turn.
#ifndef CI_TEST_WHOLE_INSPECTION_ALLOCATIONS_H
#define CI_TEST_WHOLE_INSPECTION_ALLOCATIONS_H

#include "fixtures/elf_builder.h"
#include "support/alloc_injector.h"
#include "tarn_ci_inspect.h"

inline long wholeInspectionAllocations(const ci_test::Bytes &binary, unsigned options) {
    ci_test::AllocInjector count;
    CiInspection *inspection = ciInspectBinary(binary.data(), binary.size(), options);
    (void)ciInspectTextReport(inspection, "x");
    (void)ciInspectJsonReport(inspection, "x");
    ciInspectFree(inspection);
    return count.count();
}

#endif
