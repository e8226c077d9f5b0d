; A = A * H, the low 8 bits. Uses B, H, L.
; Eight unrolled steps over the bits of H from the top; a factor of 0 in H
; returns at once.
.core.__MUL8_FAST:
    ld l, a
    xor a
    or h
    ret z
    xor a
    sla h
    jr nc, .core.__MUL8_TOP
    ld a, l
.core.__MUL8_TOP:
    add a, a
    sla h
    jr nc, .core.__MUL8_STEP0
    add a, l
.core.__MUL8_STEP0:
    add a, a
    sla h
    jr nc, .core.__MUL8_STEP1
    add a, l
.core.__MUL8_STEP1:
    add a, a
    sla h
    jr nc, .core.__MUL8_STEP2
    add a, l
.core.__MUL8_STEP2:
    add a, a
    sla h
    jr nc, .core.__MUL8_STEP3
    add a, l
.core.__MUL8_STEP3:
    add a, a
    sla h
    jr nc, .core.__MUL8_STEP4
    add a, l
.core.__MUL8_STEP4:
    add a, a
    sla h
    jr nc, .core.__MUL8_STEP5
    add a, l
.core.__MUL8_STEP5:
    add a, a
    sla h
    jr nc, .core.__MUL8_STEP6
    add a, l
.core.__MUL8_STEP6:
    ret
