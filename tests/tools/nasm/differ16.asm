; Modules that asm-differ compares in pairs: the base, and one variant for
; each kind of change, chosen by a symbol NASM defines (fixtures.txt).
        cpu 386
        segment _TEXT class=CODE public align=1 use16
        segment _DATA class=DATA public align=2 use16
        group DGROUP _DATA
        extern _puts, _putc, _far_helper, _other_helper
        global _greet, _pick

        segment _TEXT
_greet: push bp
        mov bp, sp
%ifdef IMMEDIATE
        mov ax, 5
%else
        mov ax, 4
%endif
%ifdef REGISTER
        mov dx, ax
%else
        mov cx, ax
%endif
        push word message
%ifdef TARGET
        call _putc
%else
        call _puts
%endif
        add sp, 2
%ifdef FAR_CALL
        call far _other_helper
%else
        call far _far_helper
%endif
        pop bp
        ret

; A switch whose jump table lies in the code, between its jump and its cases.
_pick:  push bp
        mov bp, sp
        mov bx, [bp+4]
        cmp bx, 3
        jae other
        shl bx, 1
        jmp [cs:bx+table]
table:  dw case0, case1, case2
case0:  mov ax, 10
        jmp done
%ifdef TABLE
case1:  mov ax, 13
%else
case1:  mov ax, 11
%endif
        jmp done
case2:  mov ax, 12
        jmp done
other:  xor ax, ax
done:   pop bp
        ret

        segment _DATA
message: db "Hello", 0
