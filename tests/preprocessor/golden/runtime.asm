; runtime fragment
#include once <none.asm>
#define ROWS 24
#ifdef ___PRINT_IS_USED___
print_rows:
    ld b, ROWS
#endif
#init "rt_init"
rt_init:
    ret
