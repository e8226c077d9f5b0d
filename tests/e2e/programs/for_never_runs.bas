10 REM e2e: expect=interpreter arch=zx48k,zx128k,zxnext O=0,1,2,3,4
20 LET j=7
30 FOR j=5 TO 1: PRINT "NEVER": NEXT j
40 PRINT "J=";j
50 FOR m=9 TO 2: PRINT "NO": NEXT m
60 PRINT "M=";m
70 FOR n=1 TO 5 STEP -1: PRINT "NO": NEXT n
80 PRINT "N=";n
