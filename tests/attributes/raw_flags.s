# A .riscv.attributes section whose bytes are spelled out here, with the
# section type of real attribute sections. The walk reads entries from the
# first byte; there is no header. (lld warns that 0x74 is no known format
# version and keeps the bytes as they are.)
    .section .riscv.attributes,"",@0x70000003
    .uleb128 116            # EDMA
    .uleb128 1
    .uleb128 6              # a tag that takes a value and then a string:
    .uleb128 0              #   value 0,
    .uleb128 117            #   and these three bytes are the string, so
    .uleb128 1              #   HSE_SET_WAIT is never seen
    .byte 0
    .uleb128 119            # HSE_WAKE, value in two bytes
    .uleb128 0x80
    .uleb128 4              # a string tag
    .asciz "ignored"
    .uleb128 121            # binary version 2
    .uleb128 0x2001000
    .uleb128 200            # another tag of the value-then-string kind
    .uleb128 5
    .asciz "dropped"
    .uleb128 122            # the low half without the high half: no effect
    .uleb128 0x42

    .text
    .globl _start
_start:
    ret
