; Prints "AB" in inverse video (INVERSE 1 as the control codes 20, 1), then "C"
; in normal video at row 2, column 3 (AT as 22, 2, 3), and the block graphic
; $81 (no character of the font) at row 4, then returns.
start:
    ld a,2
    call 0x1601
    ld hl,message
    ld b,end - message
next:
    ld a,(hl)
    rst 0x10
    inc hl
    djnz next
    ret
message:
    .byte 20, 1
    .ascii "AB"
    .byte 20, 0, 22, 2, 3
    .ascii "C"
    .byte 22, 4, 0, 0x81
end:
