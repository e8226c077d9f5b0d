10 REM e2e: expect=interpreter arch=zx48k,zx128k,zxnext O=0,1,2,3,4
20 FOR i=1 TO 3: NEXT i
30 FOR i=2 TO 0 STEP -1: PRINT i;" ";: NEXT i
40 PRINT
50 REM c first holds 1000 so that its type holds 256
60 LET c=1000: LET c=0: FOR i=0 TO 255: LET c=c+1: NEXT i: PRINT c
70 LET c=0: FOR i=255 TO 0 STEP -5: LET c=c+1: NEXT i: PRINT c
80 LET c=0: FOR i=240 TO 255 STEP 3: LET c=c+1: NEXT i: PRINT c
