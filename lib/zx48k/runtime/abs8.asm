; A = |A| as a signed byte; -128 stays -128.
.core.__ABS8:
    or a
    ret p
    neg
    ret
