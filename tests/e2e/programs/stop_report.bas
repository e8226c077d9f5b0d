10 REM e2e: expect=interpreter arch=zx48k,zx128k,zxnext ends=report
20 PRINT "BEFORE"
30 STOP
40 PRINT "AFTER"
