REM LBOUND and UBOUND with a dimension known only at run time, of a global
REM array, a local one and a dynamic one (each bound shown as a digit).
DIM g(2 TO 5, 1 TO 3) AS UBYTE
DIM d AS UBYTE
DIM dyn(1 TO 2, 3 TO 4, 0 TO 6) AS INTEGER
SUB Local(n AS UBYTE)
  DIM m(3 TO 7) AS UINTEGER
  DIM k AS UBYTE
  FOR k = 1 TO n
    PRINT CHR$(48 + LBOUND(m, k)); CHR$(48 + UBOUND(m, k));
  NEXT k
  PRINT
END SUB
FOR d = 1 TO 2
  PRINT CHR$(48 + LBOUND(g, d)); CHR$(48 + UBOUND(g, d));
NEXT d
PRINT
Local(1)
REDIM dyn(1 TO 2, 3 TO 4, 0 TO 6)
FOR d = 1 TO 3
  PRINT CHR$(48 + LBOUND(dyn, d)); CHR$(48 + UBOUND(dyn, d));
NEXT d
PRINT
d = 0
PRINT CHR$(48 + UBOUND(dyn, d))
