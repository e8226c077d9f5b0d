' Labels in branches the compiler removes as dead still take the jumps that
' name them (an ON GOTO target, a label after ELSEIF); a variable read only as
' a record array field's index keeps its value; variables typed by a truth
' value hold 0 or 1.
DIM v AS UBYTE
DIM i AS UBYTE
DIM z AS UBYTE
TYPE T
  f(9) AS UBYTE
END TYPE
DIM r AS T
DIM nz = NOT z
DIM both = (z = 0) ANDALSO (z < 1)
v = 1
i = 3
r.f(i) = 5
PRINT r.f(i); nz; both
ON v GOTO L14
PRINT "no"
IF 0 THEN
L14:
  PRINT "on"
END IF
IF 1 THEN
  GOTO L18
ELSEIF 2 THEN
L18:
  PRINT "elseif"
END IF
