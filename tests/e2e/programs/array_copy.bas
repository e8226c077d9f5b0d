REM A whole-array copy moves what both arrays hold, also from a parameter.
DIM a(3) AS UBYTE => {1, 2, 3, 4}
DIM b(3) AS UBYTE
DIM big(5) AS INTEGER => {10, 20, 30, 40, 50, 60}
DIM small(2) AS INTEGER
DIM guard AS INTEGER = 999
DIM w(2) AS INTEGER => {7, 8, 9}
DIM s$(2)
DIM t$(2)
SUB fromParam(x() AS UBYTE)
  b = x
END SUB
SUB toParam(y() AS INTEGER)
  y = w
END SUB
SUB strings(p$())
  t$ = p$
END SUB
fromParam(a)
PRINT b(0); b(1); b(2); b(3)
small = big
PRINT small(0); " "; small(1); " "; small(2); " "; guard
big = w
PRINT big(0); " "; big(2); " "; big(3); " "; big(5)
toParam(small)
PRINT small(0); " "; small(2)
s$(0) = "AB": s$(1) = "CD": s$(2) = "EF"
strings(s$)
PRINT t$(0); t$(1); t$(2)
