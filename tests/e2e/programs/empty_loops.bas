10 REM e2e: expect=interpreter
20 REM Loops whose variables nothing else reads must still count and end.
30 PRINT "S"
40 FOR k=1 TO 300: NEXT k
50 FOR l=1 TO 5: FOR m=10 TO 1 STEP -3: NEXT m: NEXT l
60 PRINT "E"
