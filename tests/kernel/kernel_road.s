# A kernel with every section that kernel creation reads, each holding
# values the tests check: stack sizes 2048 (SPU), 1000 (VCU) and 0100 (VPU,
# leading zero, no line feed), four arguments, a local-data image of
# 5 + 12 + 7 bytes, 5 bytes of .bss and 7 of .heap, and build attributes
# with tags 116 and 118.
    .attribute 4, 0
    .attribute 116, 1
    .attribute 118, 3

    .option norvc
    .text
    .globl _start
_start:
    addi a0, a0, 1          # 13 05 15 00
    ret                     # 67 80 00 00

    .section .rodata,"a",@progbits
    .ascii "constpool"

    .data
    .byte 0xd1, 0xd2, 0xd3, 0xd4, 0xd5

    .section .tarn.map.data,"aw",@progbits
    .byte 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c

    .section .tarn.map.rodata,"a",@progbits
    .byte 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27

    .bss
    .skip 5

    .section .heap,"aw",@nobits
    .skip 7

    .section .tarn.stack.rv,"",@progbits
    .ascii "2048\n"
    .section .tarn.stack.vcu,"",@progbits
    .ascii "1000\n"
    .section .tarn.stack.vpu,"",@progbits
    .ascii "0100"

    .section .tarn.kernel.info,"",@progbits
    .ascii "u32,f32p,j64,s8p\n"
