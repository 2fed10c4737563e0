# A sample device kernel: c[i] = a[i] + b[i] * scale for i < n, on the SPU,
# with the scale in the constant pool.
#
# The sections a kernel carries, as the library reads them:
#
#   .tarn.stack.rv     "1024\n"            SPU stack, decimal digits and one line feed
#   .tarn.stack.vcu    "256\n"             VCU stack
#   .tarn.stack.vpu    "64\n"              VPU stack
#   .tarn.kernel.info  "u32p,u32p,u32p,u32\n"
#                      the arguments a, b, c (pointers to u32) and n
#   .text              the kernel code
#   .rodata            the constant pool: the scale
#   .data, .tarn.map.data, .tarn.map.rodata
#                      the three pieces of the local-data image
#   .bss, .heap        local memory without file bytes
#   .riscv.attributes  the build attributes in the library's flat form: entries
#                      from the first byte, each a ULEB128 tag and value:
#                      116 = 1 (the kernel uses EDMA), 121 = 0x2000000 (binary
#                      version 1)
#
# Build with the LLVM RISC-V toolchain:
#   clang --target=riscv32-unknown-elf -march=rv32imac -c vector_add.s -o vector_add.o
#   ld.lld vector_add.o -o vector_add.elf
# The attribute section is PROGBITS: ld.lld parses sections of the attribute
# type and would warn that the flat form is not the standard one.

	.section .tarn.stack.rv,"",@progbits
	.ascii "1024\n"
	.section .tarn.stack.vcu,"",@progbits
	.ascii "256\n"
	.section .tarn.stack.vpu,"",@progbits
	.ascii "64\n"
	.section .tarn.kernel.info,"",@progbits
	.ascii "u32p,u32p,u32p,u32\n"

	.section .riscv.attributes,"",@progbits
	.uleb128 116, 1
	.uleb128 121, 0x2000000

	.text
	.option norvc
	.globl _start
# a0 = a, a1 = b, a2 = c, a3 = n; the scale comes from the constant pool.
_start:
	lui t3, %hi(scale)
	lw t3, %lo(scale)(t3)
	beqz a3, 2f
1:
	lw t0, 0(a0)
	lw t1, 0(a1)
	mul t1, t1, t3
	add t0, t0, t1
	sw t0, 0(a2)
	addi a0, a0, 4
	addi a1, a1, 4
	addi a2, a2, 4
	addi a3, a3, -1
	bnez a3, 1b
2:
	ret

	.section .rodata,"a",@progbits
	.p2align 2
scale:
	.word 3

	.data
	.word 0x00000001, 0x00000002
	.section .tarn.map.data,"aw",@progbits
	.word 0xcafef00d
	.section .tarn.map.rodata,"a",@progbits
	.asciz "vector_add"
	.bss
	.skip 64
	.section .heap,"aw",@nobits
	.skip 256
