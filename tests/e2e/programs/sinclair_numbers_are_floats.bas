10 REM e2e: expect=interpreter arch=zx48k,zx128k,zxnext O=0,1,2,3,4 flags=-Z
20 REM Compiled with -Z, a number variable is a float whatever its first value
30 LET c=0: FOR i=0 TO 255: LET c=c+1: NEXT i: PRINT c;" ";i
40 LET s=2: LET s=-3: PRINT s
50 LET h=200: LET h=h*2: PRINT h
60 LET n=1: LET n=n/4: PRINT n
70 LET m=100: LET m=m*m*m: PRINT m
