10 REM e2e: expect=interpreter arch=zx48k,zx128k,zxnext frames=3000
20 LET a$="AB"
30 FOR i=1 TO 600
40 LET b$=a$+STR$ i
50 PRINT AT 0,0;b$+"!";"X"
60 NEXT i
70 PRINT a$;" ";b$;" ";LEN b$
