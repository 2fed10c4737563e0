# A kernel the installed library refuses, for the inspection consumer: the
# VCU stack-size text holds a letter at byte 2.
	.section .tarn.stack.rv,"",@progbits
	.ascii "1000\n"
	.section .tarn.stack.vcu,"",@progbits
	.ascii "10x0\n"
	.section .tarn.stack.vpu,"",@progbits
	.ascii "1000\n"
	.section .tarn.kernel.info,"",@progbits
	.ascii "u32\n"

	.text
	.option norvc
	.globl _start
_start:
	ret
