	org 32768
.core.__START_PROGRAM:
	di
	ld (.core.__CALL_BACK__), sp
	ei
	jp .core.__MAIN_PROGRAM__
.core.__CALL_BACK__:
	DEFW 0
_s:
	push ix
_s__DBGBODY:
.LABEL.__STMT_1:
	nop
_s__leave:
	pop ix
_s__DBGEXIT:
	ret
_s__DBGEND:
_x:
	DEFW 0
.core.__MAIN_PROGRAM__:
.LABEL.__STMT_0:
	call _s
.LABEL.__DBGCALL_0:
.LABEL.__STMT_2:
.LABEL.__STMT_3:
	call _s
.LABEL.__DBGCALL_1:
	call _s
.LABEL.__DBGCALL_2:
.core.__END_PROGRAM:
	ret
HEAP_SIZE equ 4768
	END .core.__START_PROGRAM
