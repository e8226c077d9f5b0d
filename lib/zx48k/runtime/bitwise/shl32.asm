; DE:HL shifted left by one bit. Keeps A and BC (loops count in B).
.core.__SHL32:
    add hl, hl
    rl e
    rl d
    ret
