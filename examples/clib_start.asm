; A DOS start-up module for small-model programs that vesko converts: it
; declares PGROUP and DGROUP as the converter's modules do, sets DS to
; DGROUP, gives the program a stack, calls MAIN and ends with status 0.
; Assemble it with
;   nasm -f obj -o clib_start.obj examples/clib_start.asm
segment PROG public class=PROG
segment DATA public align=2 class=DATA
segment UDATA public align=2 class=DATA
group PGROUP PROG
group DGROUP DATA UDATA
segment STACK stack align=16 class=STACK
    resb 1024
extern MAIN
segment PROG
..start:
    mov ax, DGROUP
    mov ds, ax
    call MAIN
    mov ax, 4C00h
    int 21h
