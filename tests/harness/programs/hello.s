; Prints HELLO through RST $10 on the upper screen, then returns.
start:
    ld a,2
    call 0x1601         ; CHAN-OPEN: stream 2, the upper screen
    ld hl,message
next:
    ld a,(hl)
    or a
    ret z
    rst 0x10
    inc hl
    jr next
message:
    .ascii "HELLO"
    .byte 0
