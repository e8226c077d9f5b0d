' options: --sinclair
' A label inside a statement that follows an unconditional jump (here in the
' ELSEIF of an IF decided by a constant) is a way into that code: the
' statement was dropped as unreachable while the jump still named its label.
GOTO L18
PRINT "no"
IF 1 THEN
  GOTO L18
ELSEIF 2 THEN
L18:
  PRINT "elseif"
END IF
