10 REM e2e: expect=interpreter flags=-Z arch=zx48k,zx128k,zxnext O=0,1,2,3,4
20 REM VAL of text held in a variable reads a whole expression, as VAL of a constant does
30 LET e$="2*3": PRINT VAL "2*3";" ";VAL e$
40 LET e$="(1+2)*4-10/4": PRINT VAL e$;" ";VAL "(1+2)*4-10/4"
50 LET e$=" 2^10 ": PRINT VAL e$;" ";VAL " 2^10 "
60 LET e$="-(3-5)*2": PRINT VAL e$;" ";VAL "-(3-5)*2"
70 LET e$="1.5E2+.5": PRINT VAL e$;" ";VAL "1.5E2+.5"
80 LET e$="7": PRINT VAL e$+VAL (e$+"*"+e$)
90 LET e$="2*-3": PRINT VAL e$;" ";VAL "2*-3"
100 LET e$="1/3": PRINT VAL e$;" ";VAL ("100-"+e$)
110 LET e$="( ( 8 ) )/ 2 -+1": PRINT VAL e$
120 LET e$="12": PRINT VAL e$;" ";VAL "-0.125";" ";VAL ("1E"+e$)
