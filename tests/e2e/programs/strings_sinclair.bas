5 REM e2e: expect=interpreter flags=--string-base,1
10 LET a$="HELLO WORLD"
20 PRINT a$(2 TO 4)
30 PRINT a$( TO 3)
40 PRINT a$(7 TO )
50 LET b$=a$+"!"+a$(1 TO 5)
60 PRINT b$
65 PRINT LEN b$; " "; LEN ""
70 LET a$(2 TO 4)="xy"
80 PRINT a$
90 PRINT CHR$ 65
95 PRINT CODE "Z"; " "; CODE ""; " "; CODE a$
100 IF "AB"<"ABC" THEN PRINT "LESS"
110 IF "AB"<>"AB " THEN PRINT "DIFFERENT"
120 LET c$=""
130 FOR i=1 TO 30
140 LET c$=c$+CHR$ (64+i)
150 IF LEN c$>8 THEN LET c$=c$(2 TO )
160 NEXT i
170 PRINT c$
180 LET d$=c$
190 LET c$(3)="*"
200 PRINT c$;" ";d$
205 PRINT LEN c$; " "; LEN (c$+d$)
210 IF CODE "" = 0 THEN PRINT "EMPTY CODE"
220 LET e$="ABC"
230 FOR i=0 TO 3
240 PRINT "<";e$(1 TO i);">";
250 NEXT i
260 PRINT
270 LET e$(2 TO )="xyzw"
280 PRINT e$
