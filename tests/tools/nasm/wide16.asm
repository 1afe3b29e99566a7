; A code segment of more than 0x1000 bytes, whose addresses objdump prints
; 8 digits wide, with a run of zero bytes that it shows as `...` unless -z,
; and an instruction of more bytes than objdump shows on one line.
        cpu 386
        segment _TEXT class=CODE public align=1 use16
        global _first, _last
_first: times 0x1000 nop
        times 16 db 0
_last:  ret
        mov dword [ebx+eax*4+11223344h], 12345678h
        db 0
