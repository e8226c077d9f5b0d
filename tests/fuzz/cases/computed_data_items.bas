' DATA items computed at run time: a truth value is read back as its byte (it
' was an internal error), and a variable read only by a DATA item keeps its
' storage (at -O2 it named a label that was never defined).
DIM i AS UBYTE
i = 3
DATA i, NOT PEEK(2), (i = 1)
READ a, b, c
PRINT a; b; c
