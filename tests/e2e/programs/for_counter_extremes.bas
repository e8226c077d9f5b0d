REM e2e: arch=zx48k,zx128k,zxnext O=0,1,2,3,4
' Loops whose end is the last value of the counter's type, or lies within a
' step of it, end after the last value: every width, both directions.
DIM n AS UINTEGER
DIM ub AS UBYTE
DIM e8 AS UBYTE
n = 0: FOR ub = 250 TO 255: n = n + 1: NEXT ub: PRINT "U8 "; n
n = 0: FOR ub = 5 TO 0 STEP -1: n = n + 1: NEXT ub: PRINT "U8D "; n
n = 0: FOR ub = 0 TO 255 STEP 5: n = n + 1: NEXT ub: PRINT "U8S "; n
e8 = 255: n = 0: FOR ub = 0 TO e8: n = n + 1: NEXT ub: PRINT "U8V "; n
DIM sb AS BYTE
n = 0: FOR sb = 120 TO 127: n = n + 1: NEXT sb: PRINT "I8 "; n
n = 0: FOR sb = -120 TO -128 STEP -1: n = n + 1: NEXT sb: PRINT "I8D "; n
n = 0: FOR sb = -128 TO 127: n = n + 1: NEXT sb: PRINT "I8A "; n
DIM ui AS UINTEGER
n = 0: FOR ui = 65530 TO 65535: n = n + 1: NEXT ui: PRINT "U16 "; n
n = 0: FOR ui = 6 TO 0 STEP -2: n = n + 1: NEXT ui: PRINT "U16D "; n
DIM si AS INTEGER
n = 0: FOR si = 32760 TO 32767: n = n + 1: NEXT si: PRINT "I16 "; n
n = 0: FOR si = -32760 TO -32768 STEP -4: n = n + 1: NEXT si: PRINT "I16D "; n
DIM ul AS ULONG
n = 0: FOR ul = 4294967290 TO 4294967295: n = n + 1: NEXT ul: PRINT "U32 "; n
DIM sl AS LONG
n = 0: FOR sl = 2147483640 TO 2147483647 STEP 7: n = n + 1: NEXT sl: PRINT "I32 "; n
n = 0: FOR sl = -2147483645 TO -2147483648 STEP -1: n = n + 1: NEXT sl: PRINT "I32D "; n
DIM st AS BYTE
st = -1
n = 0: FOR ub = 2 TO 0 STEP st: n = n + 1: NEXT ub: PRINT "U8VD "; n
st = 3
n = 0: FOR ub = 249 TO 255 STEP st: n = n + 1: NEXT ub: PRINT "U8VS "; n
