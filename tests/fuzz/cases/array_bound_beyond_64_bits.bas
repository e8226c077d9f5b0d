' options: -O0 --sinclair
' A constant bound past the 64-bit range is the bound error it would be in range
' (it was taken as a bound computed at run time: an internal error where the
' array's address was needed, and a tape for an array of 10^20 elements).
DIM grid(1 TO 3, 99999999999999999999 TO 2) AS UBYTE
DIM gz(8) AS UBYTE AT @grid(1, 0)
DIM g(1 TO 99999999999999999999) AS UBYTE
DIM h(-99999999999999999999 TO 2) AS UBYTE
g(5) = 1
PRINT g(5)
