10 REM e2e: expect=interpreter arch=zx48k,zx128k,zxnext
20 GOTO 40
30 GOTO 30
40 REM the loop at 30 is jumped over
