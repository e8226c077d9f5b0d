10 REM e2e: expect=interpreter arch=zx48k,zx128k
20 REM Floats made at run time by RND, in text that Sinclair BASIC runs too.
30 RANDOMIZE 1
40 PRINT RND+RND;" ";RND-RND;" ";RND*RND;" ";RND/RND
50 PRINT SIN (RND*10);" ";COS (RND*10);" ";TAN RND
60 PRINT SQR (RND*1000);" ";LN (RND*5);" ";EXP (RND*50)
70 PRINT ASN RND;" ";ACS RND;" ";ATN (RND*100)
80 PRINT (RND*10)^(RND*5);" ";RND/1E6;" ";RND*1E9
90 PRINT RND>RND;" ";RND<RND;" ";ABS (RND-2);" ";SGN (RND-2)
100 PRINT INT (RND*1000);" ";STR$ RND;" ";LEN STR$ (RND*1E10)
110 PRINT 1/(RND+1);" ";-RND;" ";RND*RND*RND*RND*RND
