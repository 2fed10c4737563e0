# The kernel the install test's consumer loads through the installed library
# and service.
#
#   stacks       SPU "1000\n", VCU "1000\n", VPU "1000" (no line feed)
#   kernel info  "u32,f32p\n": two arguments
#   .text        two uncompressed instructions, 8 bytes
#   attributes   raw entries: 116 = 1 (EDMA), 121 = 0x2000000 (version 1)
	.section .tarn.stack.rv,"",@progbits
	.ascii "1000\n"
	.section .tarn.stack.vcu,"",@progbits
	.ascii "1000\n"
	.section .tarn.stack.vpu,"",@progbits
	.ascii "1000"
	.section .tarn.kernel.info,"",@progbits
	.ascii "u32,f32p\n"

	.section .riscv.attributes,"",@0x70000003
	.uleb128 116
	.uleb128 1
	.uleb128 121
	.uleb128 0x2000000

	.text
	.option norvc
	.globl _start
_start:
	nop
	ret
