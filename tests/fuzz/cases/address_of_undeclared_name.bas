' The address of a name declared nowhere, as an AT address: an error at its
' line (it was an internal error).
DIM v AS UBYTE AT @q
DIM a(3) AS UBYTE AT @q + 2
PRINT v; a(1)
