10 REM e2e: expect=interpreter flags=-Z arch=zx48k,zx128k,zxnext O=0,1,2,3,4
20 REM Numbers that no integer type holds are floats, never cut to 32 bits
30 PRINT 1E10;" ";2^32;" ";4294967296+5
40 PRINT 4294967296;" ";-4294967296;" ";1E15;" ";-1E10
50 LET a=1E10: PRINT a/1E5;" ";1E12/1E10;" ";a>4294967295
60 PRINT 65536*65536;" ";-65536*65536;" ";8589934592/2
70 LET b=5: PRINT 4294967296+b;" ";b*1E10;" ";1E10-b
80 LET c=1E10: LET c=c/1E9: PRINT c
