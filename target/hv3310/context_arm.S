@ ARM-state pieces of the platform interface on the HV3310: task context
@ switches and the banked stack pointers of the CPU modes.

    .syntax unified
    .arm
    .text

@ chip_contextSwitch(from, to): keep r4-r11 and the return address on the
@ running stack, its stack pointer in from's first word; resume `to`.
    .global chip_contextSwitch
    .type chip_contextSwitch, %function
chip_contextSwitch:
    stmfd   sp!, {r4-r11, lr}
    str     sp, [r0]
    ldr     sp, [r1]
    ldmfd   sp!, {r4-r11, pc}
    .size chip_contextSwitch, . - chip_contextSwitch

@ chip_contextExit(to): resume `to` for good.
    .global chip_contextExit
    .type chip_contextExit, %function
chip_contextExit:
    ldr     sp, [r0]
    ldmfd   sp!, {r4-r11, pc}
    .size chip_contextExit, . - chip_contextExit

@ First run of a context made by hw_contextMake: entry in r4, argument in r5.
    .global chip_contextStart
    .type chip_contextStart, %function
chip_contextStart:
    mov     r0, r5
    blx     r4
    bl      chip_contextReturned
1:  b       1b
    .size chip_contextStart, . - chip_contextStart

@ chip_setModeStack(mode, sp, spsr): set the banked stack pointer and saved
@ status of `mode` (none for system mode), interrupts masked meanwhile.
    .global chip_setModeStack
    .type chip_setModeStack, %function
chip_setModeStack:
    mrs     r3, cpsr
    bic     r12, r3, #0x1F
    orr     r12, r12, r0
    orr     r12, r12, #0xC0
    msr     cpsr_c, r12
    mov     sp, r1
    cmp     r0, #0x1F
    msrne   spsr_cxsf, r2
    msr     cpsr_c, r3
    bx      lr
    .size chip_setModeStack, . - chip_setModeStack

@ chip_getModeStack(mode): the banked stack pointer of `mode`.
    .global chip_getModeStack
    .type chip_getModeStack, %function
chip_getModeStack:
    mrs     r3, cpsr
    bic     r12, r3, #0x1F
    orr     r12, r12, r0
    orr     r12, r12, #0xC0
    msr     cpsr_c, r12
    mov     r0, sp
    msr     cpsr_c, r3
    bx      lr
    .size chip_getModeStack, . - chip_getModeStack

@ chip_jump(addr): continue at addr with the machine as it is.
    .global chip_jump
    .type chip_jump, %function
chip_jump:
    bx      r0
    .size chip_jump, . - chip_jump

@ chip_undefined(): execute an instruction the processor does not define
@ (the undefined-instruction vector takes over).
    .global chip_undefined
    .type chip_undefined, %function
chip_undefined:
    .word   0xE7F000F0
1:  b       1b
    .size chip_undefined, . - chip_undefined
