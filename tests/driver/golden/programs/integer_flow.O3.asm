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
_total:
	DEFB 00h
	DEFB 00h
_k:
	DEFB 00
.core.MARVEN_USER_DATA_END:
.core.__MAIN_PROGRAM__:
	ld a, 1
	ld (_k), a
	jp .LABEL.__LABEL0
.LABEL.__LABEL3:
	ld b, a
	add a, a
	add a, b
	ld l, a
	ld h, 0
	ex de, hl
	ld hl, (_total)
	add hl, de
	ld (_total), hl
	ld a, (_k)
	inc a
	ld (_k), a
	cp 11
	jp c, .LABEL.__LABEL3
	jp .LABEL.__LABEL2
.LABEL.__LABEL0:
	ld a, (_k)
	cp 11
	jp c, .LABEL.__LABEL3
.LABEL.__LABEL2:
	ld hl, (_total)
	ld de, 65435
	add hl, de
	jp nc, .LABEL.__LABEL5
	ld a, 1
	push af
	call _mark
	jp .LABEL.__LABEL6
.LABEL.__LABEL5:
	ld a, 2
	push af
	call _mark
.LABEL.__LABEL6:
	ld hl, (_total)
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
_mark:
	push ix
	ld ix, 0
	add ix, sp
	ld a, (ix+5)
	ld (30000), a
_mark__leave:
	ld sp, ix
	pop ix
	exx
	pop hl
	ex (sp), hl
	exx
	ret
	;; --- end of user code ---

	END
