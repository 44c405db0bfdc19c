// Descriptions of COFF fixtures shared by the library and program tests.
#pragma once

// Entries 0 to 47: a symbol of every storage class, auxiliary entries of
// each layout, names inline, in the string table, empty and out of range.
inline const char *const classes_fixture = R"(
section .text vma=0x1000 bytes=4e56 0000 4e5e 4e75 4e75 4e71
section .data vma=0x100 bytes=00000001
section .bss vma=0x104 size=8
symbol "" class=null
symbol .file class=file section=debug value=44
aux file name=a_rather_long_source_name.c
symbol .text class=stat section=.text value=0x1000
aux section scnlen=0xc nreloc=1 nlnno=3
symbol _main class=ext section=.text value=0x1000 type=func
aux fcn tagndx=0 fsize=6 lnnoptr=0x1234 endndx=@_undef
symbol .bf class=fcn section=.text value=0x1000
aux sym lnno=10
symbol count class=auto value=0xfffffffc type=4
symbol .ef class=fcn section=.text value=0x1004
aux sym lnno=12
symbol _undef class=ext
symbol _comm class=ext value=16
symbol _weak class=weakext section=.data value=0x100
symbol _nt class=23 section=.data value=0x102
symbol _last class=20 value=0x55
symbol L%1 class=label section=.text value=0x1002
symbol .bb class=block section=.text value=0x1002
aux sym lnno=11 endndx=@_efcn
symbol .eb class=block section=.text value=0x1004
aux sym lnno=11
symbol _efcn class=efcn section=.text value=0x1006
symbol r class=reg value=3 type=4
symbol a class=arg value=8 type=4
symbol s class=strtag type=8
aux sym size=8 endndx=@un
symbol m class=mos value=0 type=4
symbol u class=mou value=4 type=4
symbol fld class=field value=3 type=4
aux sym size=5
symbol .eos class=eos value=8
aux sym tagndx=@s size=8
symbol un class=untag type=9
symbol td class=tpdef type=4
symbol e class=entag type=10
symbol moe class=moe value=1
symbol rp class=regparm value=2 type=4
symbol c19 class=19
symbol dbg class=stat section=debug value=7
symbol odd class=5 section=.data value=0x104
symbol nulltype class=null type=1
symbol abcdefgh class=stat section=.data value=0x100
symbol a_long_static_name class=stat section=.bss value=0x104
symbol .file class=file section=debug value=0
aux file name=b.c
symbol _x class=ext section=.text value=0x1008
symbol far class=ext strx=9999
line .text func=_main 2:0x1002 3:0x1004
)";
