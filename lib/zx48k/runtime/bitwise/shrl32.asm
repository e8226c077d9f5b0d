; DE:HL shifted right by one bit, a zero shifted in. Keeps A and BC.
.core.__SHRL32:
    srl d
    rr e
    rr h
    rr l
    ret
