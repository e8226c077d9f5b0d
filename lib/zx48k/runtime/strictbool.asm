; .core.__NORMALIZE_BOOLEAN: A = 1 when A is non-zero (true), else 0. Keeps
; every other register except the flags.
.core.__NORMALIZE_BOOLEAN:
    or a
    ret z
    ld a, 1
    ret
