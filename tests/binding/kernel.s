# A small device binary for the binding tests: code, a constant, and a
# build-attributes section.
    .attribute stack_align, 16
    .attribute arch, "rv32i2p0_m2p0_a2p0_c2p0"

    .text
    .globl _start
_start:
    lui   a0, %hi(answer)
    lw    a0, %lo(answer)(a0)
    ret

    .section .rodata
answer:
    .word 42
