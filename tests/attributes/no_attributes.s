# No .attribute directive and no such section: the binary has no build
# attributes at all.
    .text
    .globl _start
_start:
    ret
