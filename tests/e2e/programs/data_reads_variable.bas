10 REM e2e: expect=interpreter arch=zx48k,zx128k,zxnext O=0,1,2,3,4
20 LET n=5
30 READ a
40 PRINT a
50 LET m=3: LET q=m+1
60 READ b,c
70 PRINT b;" ";c
80 DATA n*2,q*q,7
