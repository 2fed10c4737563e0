// The binding to the device ELF service: four forwarding functions with the
// service's own names, opened and resolved lazily, counted while they run.
#ifndef CI_SERVICE_BINDING_H
#define CI_SERVICE_BINDING_H

#include <stdint.h>

#include "tarn_elf_service.h"

namespace ci_compiler {

// Forwarding functions. When the service cannot be reached they answer a
// null handle, a null section of size 0, and size 0; tarnELFFree does nothing.
TARNELF *tarnELFLoad(const void *image, uint32_t size);
void tarnELFFree(TARNELF *elf);
TarnELFSection tarnELFGetSection(TARNELF *elf, const char *name);
uint64_t tarnELFGetSectionSize(TARNELF *elf, const char *name);

// Load and unload hooks.
void _ciRegister();
void _ciUnload();

} // namespace ci_compiler

#endif
