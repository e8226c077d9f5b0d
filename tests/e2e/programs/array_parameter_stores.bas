REM e2e: arch=zx48k,zx128k,zxnext O=0,1,2,3,4
REM Stores through array and BYREF parameters reach the caller's variables,
REM however little the routine reads them back.
DIM b(3) AS INTEGER
DIM w(1 TO 2, 1 TO 2) AS ULONG
DIM names(3) AS STRING
DIM grid(1, 1) AS STRING
DIM g AS INTEGER
DIM t AS STRING
SUB setall(s() AS INTEGER)
  s(0) = 11: s(3) = 33
END SUB
SUB setwide(s() AS ULONG)
  s(2, 1) = 100000
END SUB
SUB label(s() AS STRING)
  s(1) = "ONE"
END SUB
SUB fill(s() AS STRING)
  DIM i AS UBYTE
  FOR i = 0 TO 3: s(i) = CHR(65 + i) + CHR(97 + i): NEXT i
END SUB
SUB corner(s() AS STRING)
  s(1, 0) = "SW"
END SUB
SUB letter(s() AS STRING)
  s(2)(1 TO 1) = "Z"
END SUB
SUB setx(BYREF x AS INTEGER, BYREF y AS STRING)
  x = 5
  y = "SET"
END SUB
setall(b)
PRINT b(0); " "; b(1); " "; b(3)
setwide(w)
PRINT w(2, 1); " "; w(1, 2)
label(names)
PRINT "["; names(1); "]"
fill(names)
PRINT names(0); names(1); names(2); names(3)
letter(names)
PRINT names(2)
corner(grid)
PRINT "["; grid(1, 0); "]["; grid(0, 1); "]"
setx(g, t)
PRINT g; " "; t
