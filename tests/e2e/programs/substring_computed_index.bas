10 REM e2e: expect=interpreter flags=-Z arch=zx48k,zx128k,zxnext O=0,1,2,3,4
20 REM One character of a string set through an index worked out at run time
30 LET a$="ABCDE": LET i=2: LET a$(i)="*": PRINT a$
40 LET k=1.5: LET a$(k*2)="#": PRINT a$
50 LET j=-1: LET a$(j+6)="$": PRINT a$
60 LET n=300: LET a$(n-299)="%": PRINT a$
70 LET m=70000: LET a$(m-69996)="&": PRINT a$
80 LET a$(1+(i>k))="+": PRINT a$
90 LET a$(LEN a$-1)="-": PRINT a$
100 LET a$(i+1 TO i+2)="XY": PRINT a$
