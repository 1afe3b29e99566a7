; DOS start-up of the linked test programs, small model: DS on DGROUP, a
; stack of its own, a near call of MAIN in PGROUP, then the end with status 0.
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
