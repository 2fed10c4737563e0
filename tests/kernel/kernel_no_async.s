# Build attributes whose flag word comes from tags 122 and 123 and lacks
# the asynchronous-copy bit. The toolchain takes odd tags as strings: "A"
# stands for the value 0x41, and the string's NUL, last in the section, is
# an entry cut off by the section's end.
    .attribute 4, 0
    .attribute 116, 1
    .attribute 122, 0x40
    .attribute 123, "A"

    .option norvc
    .text
    .globl _start
_start:
    ret

    .section .tarn.stack.rv,"",@progbits
    .ascii "1000\n"
    .section .tarn.stack.vcu,"",@progbits
    .ascii "1000\n"
    .section .tarn.stack.vpu,"",@progbits
    .ascii "1000\n"

    .section .tarn.kernel.info,"",@progbits
    .ascii "h32,u64p\n"
