; The startup module of the example DOS program: what runs before _main and
; the one library function the program calls, for NASM's OMF output.
;   nasm -f obj -o start.obj examples/start.asm            small model
;   nasm -f obj -DLARGE -o start.obj examples/start.asm    large model
; Link it first, so that its segments set the order of the program's:
; code, then DGROUP's DATA, UDATA and STACK.

%ifdef LARGE
        segment START class=PROG private align=1 use16  ; large: code of its own
%else
        segment PROG class=PROG public align=1 use16    ; small: joined with PROG
%endif
        segment DATA class=DATA public align=2 use16
        segment UDATA class=DATA public align=2 use16
        segment STACK class=STACK stack align=16 use16
        group DGROUP DATA UDATA STACK
%ifndef LARGE
        group PGROUP PROG
%endif
        extern _MAIN
        global _PUTS, _BANNER

        segment DATA
_BANNER: db "linked with start.asm", 0             ; data that _main reads
crlf:   db 13, 10, 0

        segment UDATA
udata:                                          ; this module's UDATA comes first

        segment STACK
stack_bottom:
        resb 1024
stack_top:

%ifdef LARGE
        segment START
%else
        segment PROG
%endif
..start:
        mov ax, DGROUP                  ; DS and SS: DGROUP, where every
        mov ds, ax                      ; offset into DATA and UDATA is taken
        mov ss, ax
        mov sp, stack_top wrt DGROUP
        mov es, ax                      ; UDATA starts zeroed: DOS clears nothing
        mov di, udata wrt DGROUP
        mov cx, stack_bottom wrt DGROUP
        sub cx, di
        xor al, al
        cld
        rep stosb
%ifdef LARGE
        call seg _MAIN:_MAIN            ; large: _main returns far
%else
        call _MAIN wrt PGROUP           ; small: _main returns near
%endif
        mov ax, 4C00h                   ; exit with status 0
        int 21h

; puts(s): writes the string s and a line end to standard output. The caller
; pops the argument. Small model: s is a near pointer into DGROUP, at
; [bp+4] behind a near return address. Large model: s is a far pointer
; (offset, then segment), at [bp+6] behind a far return address.
_PUTS:  push bp
        mov bp, sp
        push si
%ifdef LARGE
        push ds
        lds si, [bp+6]
%else
        mov si, [bp+4]
%endif
        call write
%ifdef LARGE
        pop ds
%endif
        mov si, crlf wrt DGROUP
        call write
        pop si
        pop bp
%ifdef LARGE
        retf
%else
        ret
%endif

; write: the string at DS:SI to standard output, character by character.
write:  cld
.next:  lodsb
        or al, al
        jz .done
        mov dl, al
        mov ah, 2
        int 21h
        jmp .next
.done:  ret
