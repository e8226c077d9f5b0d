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
REM An array laid over another one's elements.
DIM words(3) AS UINTEGER => {4660, 22136, 1, 2}
DIM bytes(7) AS UBYTE AT @words(0)
PRINT bytes(0); " "; bytes(1); " "; bytes(3)
bytes(2) = 255: bytes(3) = 0
PRINT words(1)
SUB local()
  DIM z(1) AS UBYTE AT 60001
  PRINT z(1)
END SUB
local()
REM A variable placed so is memory too: a store to it is never left out.
DIM v AS UBYTE AT 60020
v = 9
PRINT "END"
