; DE:HL shifted right by one bit, keeping the sign. Keeps A and BC.
.core.__SHRA32:
    sra d
    rr e
    rr h
    rr l
    ret
