REM e2e: arch=zx48k,zx128k,zxnext
REM An array placed AT another array's element shares its bytes: no storage
REM of its own is laid out for it.
DIM words(3) AS UINTEGER => {4660, 22136, 1, 2}
DIM bytes(7) AS UBYTE AT @words(0)
PRINT bytes(0); " "; bytes(1); " "; bytes(3)
bytes(2) = 255: bytes(3) = 0
PRINT words(1)
PRINT @bytes(5) - @words(0)
DIM half(1) AS UINTEGER AT @words(2)
half(1) = 7
PRINT words(3); " "; half(0)
SUB inside()
  DIM top(1) AS UBYTE AT @words(3)
  PRINT top(0); " "; @top(1) - @words(0)
END SUB
inside()
PRINT "END"
