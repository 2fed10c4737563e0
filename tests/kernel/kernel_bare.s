# The least a kernel can carry: three zero stack sizes, code, and only
# .tarn.map.rodata of the local-data pieces. No kernel-info section and no
# build attributes.
    .option norvc
    .text
    .globl _start
_start:
    ret                     # 67 80 00 00

    .section .tarn.map.rodata,"a",@progbits
    .byte 0x31, 0x32, 0x33

    .section .tarn.stack.rv,"",@progbits
    .ascii "0"
    .section .tarn.stack.vcu,"",@progbits
    .ascii "0"
    .section .tarn.stack.vpu,"",@progbits
    .ascii "0"
