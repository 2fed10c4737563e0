# A kernel the library accepts with a .bss of BSS_SIZE bytes and a .heap of
# HEAP_SIZE bytes (NOBITS, so the file stays small; CMake sets both): the sizes
# whose 32-bit handling by kernel creation the inspection shows. The
# prelude writes the sections every inspector fixture shares.
	.include "prelude.inc"
	kernel_sections
	entry
	.bss
	.skip BSS_SIZE
	.section .heap,"aw",@nobits
	.skip HEAP_SIZE
