10 REM e2e: expect=interpreter arch=zx48k,zx128k,zxnext ends=report
20 PRINT "ROOT OF"
30 LET x=-4
40 PRINT x
50 PRINT SQR x
60 PRINT "AFTER"
