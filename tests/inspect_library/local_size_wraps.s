# A kernel the library accepts whose local size wraps in 32 bits: no
# local-data image, .bss 16 and .heap 2^32 - 16 bytes (NOBITS) add up to
# exactly 2^32, which kernel creation keeps as 0.
	.include "prelude.inc"
	kernel_sections
	entry
	.bss
	.skip 16
	.section .heap,"aw",@nobits
	.skip 0xfffffff0
