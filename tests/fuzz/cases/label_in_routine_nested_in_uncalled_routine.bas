' options: -O1
' A routine declared inside a SUB nothing calls is compiled below -O2 too: a
' jump in it names a label in a branch removed as dead, and the walk of the
' uncalled SUB did not go into the routines declared in it.
SUB never()
  FUNCTION inner() AS UBYTE
    IF 1 THEN
      GOTO L1
    ELSE
L1:
      PRINT 1
    END IF
    RETURN 7
  END FUNCTION
  SUB deeper()
    GOTO L2
    IF 0 THEN
L2:
      PRINT 2
    END IF
  END SUB
END SUB
PRINT 3
