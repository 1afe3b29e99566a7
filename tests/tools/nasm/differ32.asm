; A 32-bit module that asm-differ compares with its variant (fixtures.txt):
; a call to an external and a changed immediate in a USE32 code segment.
        segment _TEXT class=CODE public align=16 use32
        segment _DATA class=DATA public align=4 use32
        group DGROUP _DATA
        extern _puts
        global _greet32

        segment _TEXT
_greet32:
        push ebp
        mov ebp, esp
%ifdef IMMEDIATE
        mov eax, 5
%else
        mov eax, 4
%endif
        push dword message
        call _puts
        add esp, 4
        pop ebp
        ret

        segment _DATA
message: db "Hello", 0
