# Tags 122 and 123 together give the whole flag word; the feature tags
# 116 to 119 beside them do not count. A plain section of the same name
# (PROGBITS): the service finds it by name.
    .section .riscv.attributes,"",@progbits
    .uleb128 116
    .uleb128 1
    .uleb128 117
    .uleb128 1
    .uleb128 118
    .uleb128 1
    .uleb128 119
    .uleb128 1
    .uleb128 122            # low half
    .uleb128 0x42
    .uleb128 123            # high half
    .uleb128 1
    .uleb128 121            # the smallest of 0x2500000 and 0x2000000: version 1
    .uleb128 0x2500000
    .uleb128 121
    .uleb128 0x2000000

    .text
    .globl _start
_start:
    ret
