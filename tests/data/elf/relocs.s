; Relocations of the sizes and kinds that an assembler writes for the 68k.
	.text
	.globl	start
	.type	start,@function
start:
	move.l	#external, %d0
	move.l	(local_label,%pc), %d1
	move.l	(counter@GOTPCREL,%pc), %a0
	jsr	(external_function@PLT,%pc)
	lea	(table,%pc), %a1
	rts
local_label:
	nop
	.size	start, .-start
	.data
	.p2align	2
table:
	.long	external
	.long	start+8
	.short	external
	.byte	external
	.byte	0
	.long	external-.
