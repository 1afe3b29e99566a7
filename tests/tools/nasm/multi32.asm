; A 32-bit module as a C compiler's object converted to OMF: code in .text,
; a table of pointers to its functions in .data (offset32 fix-ups every four
; bytes from .data+0), and text in .rodata.
        segment .text class=CODE public align=16 use32
        segment .data class=DATA public align=4 use32
        segment .rodata class=CONST public align=4 use32
        global _first, _second, _third, _handlers
        segment .text
_first: push ebp
        mov ebp, esp
        sub esp, 0x10
        mov dword [ebp-4], 0
        mov eax, [ebp-4]
        leave
        ret
_second:
        push ebp
        mov ebp, esp
        sub esp, 0x10
        mov dword [ebp-8], name
        call _first
        leave
        ret
_third: push ebp
        mov ebp, esp
        sub esp, 0x10
        mov eax, [_handlers+8]
        call eax
        leave
        ret
        segment .data
_handlers:
        dd _first, _second, _third, _first, _second, _third
        segment .rodata
name:   db 'handlers', 0
