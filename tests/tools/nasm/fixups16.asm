; More fix-ups than one FIXUPP record holds for one LEDATA record: the
; assembler writes a second FIXUPP after the first, for the same LEDATA.
        segment _TEXT class=CODE public align=1 use16
        extern far_thing
table:
%rep 300
        dw far_thing
%endrep
        dd far_thing
