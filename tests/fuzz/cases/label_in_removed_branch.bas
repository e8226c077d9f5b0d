' A label in a branch the compiler removes as dead stays a jump target (an
' ON GOTO target, a label after ELSEIF); it was an undefined label in the
' generated assembly.
DIM v AS UBYTE
v = 1
IF 0 THEN
L14:
  PRINT 1
END IF
IF 1 THEN
  PRINT 2
ELSEIF 2 THEN
L18:
  PRINT 3
END IF
ON v GOTO L14
GOTO L18
