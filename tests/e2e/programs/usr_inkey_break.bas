10 REM e2e: expect=interpreter flags=--enable-break
20 POKE 60000,201: PRINT USR 60000
30 LET k$=INKEY$: PRINT "[";k$;"]";LEN k$
40 FOR i=1 TO 3: PRINT i;: NEXT i
50 PRINT
60 BORDER 2: PRINT "BORDER"
