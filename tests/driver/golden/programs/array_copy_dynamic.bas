DIM n AS UBYTE = 3
DIM a(n) AS UBYTE
DIM b(3) AS UBYTE
a(1) = 5
b = a
PRINT b(1)
