; Prints HELLO, sets the border to blue, then halts with interrupts off.
start:
    ld a,2
    call 0x1601
    ld hl,message
next:
    ld a,(hl)
    or a
    jr z,done
    rst 0x10
    inc hl
    jr next
done:
    ld a,1
    out (0xfe),a
    di
    halt
message:
    .ascii "HELLO"
    .byte 0
