' DATA items computed when they are read: a variable read only there keeps
' its value, and truth values read back as 0 or 1.
DIM i AS UBYTE
DIM z AS UBYTE
i = 3
DATA i, NOT z, (z = 1)
READ a, b, c
PRINT a; b; c
