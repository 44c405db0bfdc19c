// COFF fixtures for the writer's tests, shared by the library and program
// tests.
#pragma once

// An object that the writer reproduces byte for byte: every storage class
// and auxiliary layout, names inline and in the string table, two file
// symbols in a chain, tag and end indices, relocations of every width,
// line numbers of three functions in two sections.  Its symbols are in the
// order the writer puts them in (local, debugging and function symbols,
// then the other defined ones, then the undefined ones), its sections'
// sizes are multiples of 4 and its debugging symbols are in the N_DEBUG
// section, as the writer makes them.  The line-number pointers of the
// function entries (0x134, 0x146, 0x158) are where the writer places them:
// after 180 bytes of headers, 48 of contents and 80 of relocations.
inline const char *const round_trip_fixture = R"(
file magic=0x150 flags=0x200
section .text vma=0x1000 bytes=4e560000 4e5e4e75 4eb90000 00006100 00004e75 41f90000 00001234 56780000
section .data vma=0x100 bytes=00000000 00000000
section .init vma=0x2000 flags=text bytes=4e714e71 4e754e71
section .bss vma=0x108 size=8
symbol .file class=file section=debug value=51
aux file name=first.c
symbol .text class=stat section=.text value=0x1000
aux section scnlen=0x20 nreloc=6 nlnno=6
symbol .data class=stat section=.data value=0x100
aux section scnlen=8 nreloc=2
symbol .bss class=stat section=.bss value=0x108
aux section scnlen=8
symbol _main class=ext section=.text value=0x1000 type=func
aux fcn tagndx=0 fsize=8 lnnoptr=0x134 endndx=@_second
symbol .bf class=fcn section=.text value=0x1000
aux sym lnno=10
symbol count class=auto section=debug value=0xfffffffc type=4
symbol .ef class=fcn section=.text value=0x1006
aux sym lnno=12
symbol _second class=ext section=.text value=0x100e type=func
aux fcn fsize=6 lnnoptr=0x146 endndx=@.init
symbol .bf class=fcn section=.text value=0x100e
aux sym lnno=20
symbol .bb class=block section=.text value=0x1010
aux sym lnno=21 endndx=@L%1
symbol .eb class=block section=.text value=0x1012
aux sym lnno=21
symbol .ef class=fcn section=.text value=0x1014
aux sym lnno=22
symbol L%1 class=label section=.text value=0x1014
symbol _efcn class=efcn section=.text value=0x1014
symbol r class=reg section=debug value=3 type=4
symbol a class=arg section=debug value=8 type=4
symbol s class=strtag section=debug type=8
aux sym size=8 endndx=@un
symbol m class=mos section=debug value=0 type=4
symbol arr class=mos section=debug value=4 type=0x34
aux sym size=12 dimen=3,0,0,0 tvndx=7
symbol u class=mou section=debug value=4 type=4
symbol fld class=field section=debug value=3 type=4
aux sym size=5
symbol .eos class=eos section=debug value=8
aux sym tagndx=@s size=8
symbol un class=untag section=debug type=9
symbol td class=tpdef section=debug type=4
symbol e class=entag section=debug type=10
symbol moe class=moe section=debug value=1
symbol rp class=regparm section=debug value=2 type=4
symbol c19 class=19 section=debug
symbol dbg class=stat section=debug value=7
symbol hid class=hidden section=debug
aux section scnlen=4
symbol odd class=extdef section=.data value=0x104
symbol abcdefgh class=stat section=.data value=0x100
symbol a_long_static_name class=stat section=.bss value=0x108
symbol .file class=file section=debug value=0
aux file name=second_file.c
aux file name=extra
symbol .init class=stat section=.init value=0x2000
aux section scnlen=8 nlnno=2
symbol _init class=stat section=.init value=0x2000 type=func
aux fcn fsize=8 lnnoptr=0x158
symbol .bf class=fcn section=.init value=0x2000
aux sym lnno=30
symbol _comm class=ext value=16
symbol _weak class=weakext section=.data value=0x100
symbol _nt class=23 section=.data value=0x102
symbol _data_with_a_long_name class=ext section=.data value=0x104
symbol _last class=20 section=abs value=0x55
symbol _abs class=ext section=abs value=0x1234
symbol _undef class=ext
symbol _wundef class=weakext
symbol "" class=null
symbol nulltype class=null type=1
reloc .text addr=0x100a symbol=_undef type=32
reloc .text addr=0x1010 symbol=_second type=DISP16
reloc .text addr=0x1016 symbol=.data type=32
reloc .text addr=0x101a symbol=_comm type=16
reloc .text addr=0x101d symbol=_abs type=8
reloc .text addr=0x101e symbol=-1 type=DISP8
reloc .data addr=0x100 symbol=_main type=32
reloc .data addr=0x104 symbol=L%1 type=DISP32
line .text func=_main 2:0x1002 3:0x1004
line .text func=_second 2:0x1010 3:0x1012
line .init func=_init 2:0x2004
)";
