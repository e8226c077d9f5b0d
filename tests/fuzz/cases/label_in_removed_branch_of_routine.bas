' A jump inside a SUB or FUNCTION names a label in a branch the compiler
' removes as dead: the jumps of routines did not count, so the branch went and
' the jump named an undefined label.
SUB s(k AS UBYTE)
  IF k THEN GOTO L1
  PRINT 0
  IF 0 THEN
L1:
    PRINT 1
  END IF
END SUB
FUNCTION f() AS UBYTE
  IF 1 THEN
    GOTO L2
  ELSE
L2:
    PRINT 2
  END IF
  RETURN 3
END FUNCTION
s(1)
PRINT f()
