; A = A * H, the low 8 bits. Uses B, H, L.
.core.__MUL8_FAST:
    ld l, a
    xor a
    ld b, 8
.core.__MUL8_LOOP:
    add a, a
    sla h
    jr nc, .core.__MUL8_NEXT
    add a, l
.core.__MUL8_NEXT:
    djnz .core.__MUL8_LOOP
    ret
