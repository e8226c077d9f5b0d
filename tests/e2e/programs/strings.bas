10 REM e2e: expect=interpreter flags=--string-base,1
20 LET a$="SPEC": LET b$="TRUM"
30 PRINT a$+b$
40 LET c$=a$+b$+" 48K"
50 PRINT c$
60 IF LEN c$=12 THEN PRINT "TWELVE"
70 PRINT CHR$ 65;CHR$ 66
80 PRINT c$(1 TO 4)
90 PRINT c$(5 TO)
100 IF a$="SPEC" THEN PRINT "EQUAL"
110 IF a$<>b$ THEN PRINT "DIFFERENT"
