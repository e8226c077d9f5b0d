REM e2e: arch=zx48k,zx128k,zxnext O=0,1,2,3,4
' Stores to a variable or array read only through its address, or only as the
' source of a whole-array copy, must stay.
DIM a AS UBYTE
a = 5
PRINT PEEK(@a)
DIM ar(2, 3) AS UBYTE
ar(1, 2) = 7
PRINT PEEK(@ar(1, 2))
DIM arr(3) AS UBYTE
DIM arr2(3) AS UBYTE
arr(2) = 9
arr2 = arr
PRINT arr2(2)
DIM w AS UINTEGER
w = 1234
PRINT PEEK(UINTEGER, @w)
