# Build attributes written by the assembler itself from .attribute
# directives: it lays them out in the standard form (format version 'A',
# section length, "riscv", file tag, sub-section length, then the entries).
    .attribute arch, "rv32i2p0_m2p0_a2p0_c2p0"
    .attribute stack_align, 16
    .attribute unaligned_access, 0
    .attribute 116, 1
    .attribute 118, 3

    .text
    .globl _start
_start:
    ret
