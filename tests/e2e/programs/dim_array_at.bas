REM e2e: arch=zx48k,zx128k,zxnext peek=60010:5,60011:1,60020:9
REM DIM ... AT places an array's elements at the address given: they are the
REM bytes there, and no storage of their own is laid out.
DIM d(9) AS UBYTE AT 60000
POKE 60000, 77
PRINT d(0); " "; @d(0)
DIM w(4) AS UINTEGER AT 60010
w(0) = 261
PRINT PEEK 60010; " "; PEEK 60011; " "; @w(2)
DIM i AS UBYTE
FOR i = 1 TO 9: d(i) = i * 3: NEXT i
PRINT PEEK 60009; " "; d(i - 1)
REM Arrays laid over other arrays: dim_array_overlay.bas.
SUB local()
  DIM z(1) AS UBYTE AT 60001
  PRINT z(1)
END SUB
local()
REM A variable placed so is memory too: a store to it is never left out.
DIM v AS UBYTE AT 60020
v = 9
PRINT "END"
