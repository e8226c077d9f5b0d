	org 32768
.core.__START_PROGRAM:
	di
	push ix
	push iy
	exx
	push hl
	exx
	ld (.core.__CALL_BACK__), sp
	ei
	jp .core.__MAIN_PROGRAM__
.core.__CALL_BACK__:
	DEFW 0
.core.MARVEN_USER_DATA:
	; Defines USER DATA Length in bytes
.core.MARVEN_USER_DATA_LEN EQU .core.MARVEN_USER_DATA_END - .core.MARVEN_USER_DATA
	.core.__LABEL__.MARVEN_USER_DATA_LEN EQU .core.MARVEN_USER_DATA_LEN
	.core.__LABEL__.MARVEN_USER_DATA EQU .core.MARVEN_USER_DATA
.core.MARVEN_USER_DATA_END:
.core.__MAIN_PROGRAM__:
	ld hl, 0
	ld b, h
	ld c, l
.core.__END_PROGRAM:
	di
	ld hl, (.core.__CALL_BACK__)
	ld sp, hl
	exx
	pop hl
	exx
	pop iy
	pop ix
	ei
	ret
	;; --- end of user code ---

	END
