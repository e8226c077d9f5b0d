REM e2e: O=0,1,2,3,4
' Labels in code the compiler removes as dead take the jumps that name them:
' statements after an unconditional jump or END, a branch decided by a
' constant, a loop that never runs, in the main program and in routines
' (also one nothing calls).
GOTO L1
PRINT "skipped"
IF 1 THEN
  PRINT "then"
ELSEIF 2 THEN
L1:
  PRINT "elseif"
END IF
GOTO L2
WHILE 0
L2:
  PRINT "while"
WEND
GOSUB L3
PRINT "back"
SUB inSub(k AS UBYTE)
  IF k THEN GOTO L4
  PRINT "skipped"
  IF 0 THEN
L4:
    PRINT "sub"
  END IF
END SUB
FUNCTION inFunction() AS UBYTE
  IF 1 THEN
    GOTO L5
  ELSE
L5:
    PRINT "function"
  END IF
  RETURN 7
END FUNCTION
SUB never()
  GOTO L6
  IF 0 THEN
L6:
    PRINT "never"
  END IF
END SUB
inSub(1)
PRINT inFunction()
END
IF 0 THEN
L3:
  PRINT "gosub"
  RETURN
END IF
