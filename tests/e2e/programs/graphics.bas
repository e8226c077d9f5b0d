10 REM e2e: expect=interpreter compare=pixels frames=2000
15 CLS: REM a loaded program starts on the loader's screen
20 PLOT 0,0: DRAW 255,175
30 PLOT 0,175: DRAW 255,-175
40 CIRCLE 128,88,60
50 CIRCLE 128,88,20
60 PLOT 10,10: PLOT 245,165
70 FOR x=0 TO 240 STEP 10: PLOT x,100: NEXT x
