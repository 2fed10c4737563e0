# A kernel the library accepts whose .heap is 2^40 + 128 bytes (NOBITS, so
# the file stays small): kernel creation keeps the low 32 bits, 128, in the
# local size. The prelude writes the sections every inspector fixture
# shares.
	.include "prelude.inc"
	kernel_sections
	entry
	.bss
	.skip 16
	.section .heap,"aw",@nobits
	.skip 0x10000000080
