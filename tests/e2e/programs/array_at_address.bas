' A static array declared AT an address lives there: its elements are the
' memory at that address, and its stores stay even where nothing reads the
' array itself.
DIM q AS UBYTE
DIM a(3) AS UBYTE AT @q
a(0) = 7
PRINT q
DIM b(1, 2) AS UINTEGER AT 30000 + 2
b(1, 1) = 513
PRINT PEEK 30010; PEEK 30011
