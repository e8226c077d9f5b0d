' REM e2e: arch=zx48k,zx128k,zxnext O=0,1,2,3,4
' One character of a string set through an index variable of every numeric
' type (strings count from 0 here), then through an index worked out from it.
DIM s AS STRING
DIM u8 AS UBYTE = 1
DIM i8 AS BYTE = 2
DIM u16 AS UINTEGER = 3
DIM i16 AS INTEGER = 4
DIM u32 AS ULONG = 5
DIM i32 AS LONG = 6
DIM fx AS FIXED = 7
DIM fl AS FLOAT = 8
s = "0123456789"
s(u8) = "a"
s(i8) = "b"
s(u16) = "c"
s(i16) = "d"
s(u32) = "e"
s(i32) = "f"
s(fx) = "g"
s(fl) = "h"
PRINT s
s(u8 - 1) = "A"
s(i8 * 4 + 1) = "I"
s(fx / 7) = "B"
s(fl / 4 + 0.5) = "C"
PRINT s
