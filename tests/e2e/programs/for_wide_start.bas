10 REM e2e: expect=interpreter arch=zx48k,zx128k,zxnext O=0,1,2,3,4 flags=-Z compare=pixels
20 LET n=0: FOR x=250 TO 0 STEP -10: PLOT x,10: LET n=n+1: NEXT x: PRINT n;" ";x
30 LET n=0: FOR j=200 TO 100 STEP -50: LET n=n+1: NEXT j: PRINT n;" ";j
40 LET n=0: FOR k=100 TO -20 STEP -60: LET n=n+1: NEXT k: PRINT n;" ";k
