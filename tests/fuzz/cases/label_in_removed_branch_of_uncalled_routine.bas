' options: -O1
' A SUB nothing calls is still compiled below -O2: a jump in it names a label
' in a branch removed as dead, and its walk did not count the jump.
SUB never()
  GOTO L1
  IF 0 THEN
L1:
    PRINT 1
  END IF
END SUB
PRINT 2
