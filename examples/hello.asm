; The two C files of examples/hello.otext written by hand for NASM, segment
; for segment, so that its module is the same to a linker as the one that
; vesko makes of examples/hello.O:
;   nasm -f obj -o hello_nasm.obj examples/hello.asm
;   vesko-diff --ignore-name hello.OBJ hello_nasm.obj
; The C compiler's code is kept byte for byte where NASM would encode an
; instruction otherwise (mov bp, sp).
        segment DATA class=DATA public align=2 use16
        segment PROG class=PROG public align=1 use16
        segment UDATA class=DATA public align=2 use16
        group DGROUP DATA UDATA
        group PGROUP PROG
        extern _PUTS
        global _MAIN, _GREET, _CALLS

        segment DATA
greeting: db "Hello, world!", 0
cell:   dw _GREET wrt PGROUP, seg _GREET wrt PGROUP   ; the far pointer to _GREET

; ---- main.c ----
        segment PROG
_MAIN:  mov ax, greeting wrt DGROUP
        push ax
        call _GREET
        pop ax
        inc word [_CALLS wrt DGROUP]
        call far [cell wrt DGROUP]
        ret

; ---- greet.c ----
_GREET: push bp
        db 8Bh, 0ECh                    ; mov bp, sp
        push word [bp+4]
        call _PUTS wrt PGROUP
        add sp, 2
        mov word [buffer wrt DGROUP], 1
        pop bp
        ret

        segment UDATA
_CALLS: resb 4                          ; the common, at its larger size
buffer: resb 16                         ; greet.c's own buffer
