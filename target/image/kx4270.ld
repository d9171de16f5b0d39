/* The firmware image on the HV3310: linked and loaded at 0x50000000, entry
   SelfBoot (the vector table, first in the image). Code, read-only and
   initialised data run in place where the loader put them; the zero-
   initialised data follows and ends at `end`, where the heap starts. The
   heap runs up to the supervisor stack, which the boot code lays out below
   the other mode stacks at the top of RAM (16 MB: 0x51000000, 32 MB:
   0x52000000, from the chip's version fuse). */
ENTRY(SelfBoot)

MEMORY
{
    RAM (rwx) : ORIGIN = 0x50000000, LENGTH = 16M
}

/* Lowest address of the supervisor stack with 16 MB of RAM: the mode
   stacks take 4 KB + 256 bytes, the supervisor stack 512 KB. */
__svc_stack_base_16M = 0x51000000 - 0x1100 - 0x80000;

SECTIONS
{
    .text 0x50000000 :
    {
        __code_start = .;
        KEEP(*(.vectors))
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    } > RAM

    .rodata : ALIGN(4)
    {
        KEEP(*(.image_roots))
        *(.rodata .rodata.*)
    } > RAM

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > RAM
    .ARM.exidx :
    {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    } > RAM

    .init_array : ALIGN(4)
    {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > RAM
    .fini_array : ALIGN(4)
    {
        KEEP(*(.fini_array .fini_array.*))
    } > RAM

    /* Initialised data, run in place: its load address is its run address. */
    .data : ALIGN(4)
    {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > RAM
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) : ALIGN(4)
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > RAM
    end = .;
    _end = .;

    /DISCARD/ : { *(.note.GNU-stack) *(.comment) }
}

ASSERT(end < __svc_stack_base_16M, "the image and its data reach into the stacks of 16 MB of RAM")
