@ Boot code of the firmware image on the chip, in ARM state: the vector
@ table at the image's start, reset, the mode stacks, the interrupt entry
@ and the common exception handler. start.cpp is its form for the
@ simulated chip. Nothing here uses a stack before InitStacks has set one.

    .syntax unified
    .arm

    .equ MODE_USR, 0x10
    .equ MODE_FIQ, 0x11
    .equ MODE_IRQ, 0x12
    .equ MODE_SVC, 0x13
    .equ MODE_ABT, 0x17
    .equ MODE_UND, 0x1B
    .equ MODE_SYS, 0x1F
    .equ NO_INT, 0xC0            @ IRQ and FIQ masked
    .equ PSR_I, 0x80

    .equ ON_CHIP_VECTORS, 0x20000000
    .equ VECTOR_WORDS, 17
    .equ EFUSE_VERSION, 0x31100000
    .equ RAM32_VERSION, 0x22
    .equ RAM16_TOP, 0x51000000
    .equ RAM32_TOP, 0x52000000
    .equ SCU_BASE, 0x30000000
    .equ WDT_BASE, 0x30600000
    .equ DUMP_AREA, 0x50FFFC00
    .equ SMALL_STACK, 64
    .equ IRQ_STACK, 0x1000
    .equ SVC_STACK, 0x80000
    .equ FILL_PATTERN, 0x53535353

@ ---- vector table: eight instructions, eight handler addresses, one word
    .section .vectors, "ax"
    .global SelfBoot
SelfBoot:
ResetVector:    b       reset
UndefVector:    ldr     pc, ramUndefVector
SWIVector:      ldr     pc, ramSWIVector
PreAbtVector:   ldr     pc, ramPreAbtVector
DataAbtVector:  ldr     pc, ramDataAbtVector
ReservdVector:  b       ReservdVector
IRQVector:      ldr     pc, ramIRQVector
FIQVector:      ldr     pc, ramFIQVector
ramReset:           .word reset
ramUndefVector:     .word UndefHandler
ramSWIVector:       .word SWIHandler
ramPreAbtVector:    .word PreAbtHandler
ramDataAbtVector:   .word DataAbtHandler
ramReservdVector:   .word ReservdVector
ramIRQVector:       .word IRQHandler
ramFIQVector:       .word FIQHandler
functionArray:      .word 0x10002000

    .text

@ ---- reset
    .global reset
    .type reset, %function
reset:
    @ Supervisor mode, IRQ and FIQ masked.
    msr     cpsr_c, #(MODE_SVC | NO_INT)
    @ Control register: MMU, data cache, big-endian, system and ROM
    @ protection and high vectors off; alignment faults and the
    @ instruction cache on. Then clean and invalidate the data cache.
    mrc     p15, 0, r0, c1, c0, 0
    ldr     r1, =0x2385
    bic     r0, r0, r1
    ldr     r1, =0x1002
    orr     r0, r0, r1
    mcr     p15, 0, r0, c1, c0, 0
1:  mrc     p15, 0, APSR_nzcv, c7, c14, 3
    bne     1b
    @ Vectors, handler addresses and functionArray to on-chip RAM; its
    @ reset vector then loads its address word like the others and enters
    @ the image at its load address.
    ldr     r0, =SelfBoot
    ldr     r1, =ON_CHIP_VECTORS
    mov     r2, #VECTOR_WORDS
2:  ldr     r3, [r0], #4
    str     r3, [r1], #4
    subs    r2, r2, #1
    bne     2b
    ldr     r1, =ON_CHIP_VECTORS
    ldr     r0, =SelfBoot
    str     r0, [r1, #0x20]
    ldr     r0, [r1, #4]
    str     r0, [r1]
    @ Initialised data from its load address to its run address (the
    @ same in this image), then the zero-initialised data cleared.
    ldr     r0, =__data_load
    ldr     r1, =__data_start
    ldr     r2, =__data_end
    cmp     r0, r1
    beq     4f
3:  cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     3b
4:  ldr     r1, =__bss_start
    ldr     r2, =__bss_end
    mov     r3, #0
5:  cmp     r1, r2
    strlo   r3, [r1], #4
    blo     5b
    @ RAM size from the chip version fuse.
    ldr     r0, =EFUSE_VERSION
    ldr     r0, [r0]
    and     r0, r0, #0xFF
    cmp     r0, #RAM32_VERSION
    ldrhs   r0, =RAM32_TOP
    ldrlo   r0, =RAM16_TOP
    bl      InitStacks
    bl      FillStack
    @ One measurement of the system control unit.
    ldr     r0, =SCU_BASE
    ldr     r1, =0x00060010
    str     r1, [r0, #0x324]
    mov     r1, #1
    str     r1, [r0, #0x320]
6:  ldr     r1, [r0, #0x320]
    tst     r1, #1
    bne     6b
    ldr     r1, [r0, #0x328]
    ldr     r2, =ScuTimerCount
    str     r1, [r2]
    @ The heap and the C++ run time, then the drivers and main.
    bl      start_initRuntime
    bl      start_initLowlevel
    b       main
    .size reset, . - reset

@ ---- InitStacks(top of RAM): the mode stacks downward from the top, each
@ aligned down to a word, with their saved status preset to user mode.
    .global InitStacks
    .type InitStacks, %function
InitStacks:
    mov     r3, lr
    ldr     r1, =TopOfStack
    str     r0, [r1]
    mov     r2, #MODE_USR
    bic     r0, r0, #3
    msr     cpsr_c, #(MODE_UND | NO_INT)
    mov     sp, r0
    msr     spsr_cxsf, r2
    sub     r0, r0, #SMALL_STACK
    bic     r0, r0, #3
    msr     cpsr_c, #(MODE_ABT | NO_INT)
    mov     sp, r0
    msr     spsr_cxsf, r2
    sub     r0, r0, #SMALL_STACK
    bic     r0, r0, #3
    msr     cpsr_c, #(MODE_FIQ | NO_INT)
    mov     sp, r0
    msr     spsr_cxsf, r2
    sub     r0, r0, #SMALL_STACK
    bic     r0, r0, #3
    msr     cpsr_c, #(MODE_IRQ | NO_INT)
    mov     sp, r0
    msr     spsr_cxsf, r2
    ldr     r1, =TopOfIrqStack
    str     r0, [r1]
    sub     r0, r0, #IRQ_STACK
    bic     r0, r0, #3
    msr     cpsr_c, #(MODE_SYS | NO_INT)
    mov     sp, r0
    sub     r0, r0, #SMALL_STACK
    mov     sl, r0
    bic     r0, r0, #3
    msr     cpsr_c, #(MODE_SVC | NO_INT)
    mov     sp, r0
    msr     spsr_cxsf, r2
    sub     r0, r0, #SVC_STACK
    mov     sl, r0
    ldr     r1, =BaseOfStack
    str     r0, [r1]
    sub     r0, r0, #4
    ldr     r1, =TopOfHeap
    str     r0, [r1]
    ldr     r0, =end
    ldr     r1, =BaseOfHeap
    str     r0, [r1]
    mov     fp, #0
    bx      r3
    .size InitStacks, . - InitStacks

@ ---- FillStack: every word from BaseOfStack up to TopOfStack gets the
@ pattern "SSSS", so that stack use can be measured.
    .global FillStack
    .type FillStack, %function
FillStack:
    ldr     r0, =BaseOfStack
    ldr     r0, [r0]
    ldr     r1, =TopOfStack
    ldr     r1, [r1]
    ldr     r2, =FILL_PATTERN
1:  cmp     r0, r1
    strlo   r2, [r0], #4
    blo     1b
    bx      lr
    .size FillStack, . - FillStack

@ ---- interrupt entry: the interrupt layer's dispatcher on the IRQ stack,
@ never nested; without a dispatcher the interrupted code continues with
@ IRQ masked.
    .global IRQHandler
    .type IRQHandler, %function
IRQHandler:
    sub     lr, lr, #4
    stmfd   sp!, {r0-r7, r12, lr}
    ldr     r0, =pIrqHandler
    ldr     r0, [r0]
    cmp     r0, #0
    beq     1f
    mov     r4, sp
    bic     sp, sp, #7
    bl      iIrqHandler
    mov     sp, r4
    ldmfd   sp!, {r0-r7, r12, pc}^
1:  mrs     r0, spsr
    orr     r0, r0, #PSR_I
    msr     spsr_cxsf, r0
    ldmfd   sp!, {r0-r7, r12, pc}^
    .size IRQHandler, . - IRQHandler

iIrqHandler:
    ldr     r12, =pIrqHandler
    ldr     pc, [r12]

@ ---- software interrupt: the system layer's semihosting service, with the
@ caller's r0-r12 on the supervisor stack (r0 comes back as the result).
    .global SWIHandler
    .type SWIHandler, %function
SWIHandler:
    stmfd   sp!, {r0-r12, lr}
    mov     r0, sp
    mrs     r1, spsr
    mov     r2, lr
    mov     r4, sp
    bic     sp, sp, #7
    bl      start_swiEntry
    mov     sp, r4
    ldmfd   sp!, {r0-r12, pc}^
    .size SWIHandler, . - SWIHandler

@ ---- exceptions: the vector offset in r0, then the common handler
    .global UndefHandler
    .global PreAbtHandler
    .global DataAbtHandler
    .global FIQHandler
    .global exceptionHandler
UndefHandler:
    mov     r0, #4
    b       doExceptionHandler
PreAbtHandler:
    mov     r0, #12
    b       doExceptionHandler
DataAbtHandler:
    mov     r0, #16
    b       doExceptionHandler
FIQHandler:
    mov     r0, #28
    b       doExceptionHandler
exceptionHandler:
    mov     r0, #0
    b       doExceptionHandler

@ doExceptionHandler(vector offset): with the offset in r1 and the dump
@ area's address in r0, r0-r15 and the saved status of the exception mode into
@ the dump area, then in supervisor mode (interrupts masked) its stack
@ pointer, link register and status; the report, the message log, a wait
@ for the UART to drain and a watchdog reset.
    .global doExceptionHandler
    .type doExceptionHandler, %function
doExceptionHandler:
    mov     r1, r0                  @ doExceptionHandler(vectorOffset)
    ldr     r0, =DUMP_AREA
    stmia   r0, {r0-r15}
    mrs     r2, spsr
    str     r2, [r0, #64]
    msr     cpsr_c, #(MODE_SVC | NO_INT)
    str     sp, [r0, #68]
    str     lr, [r0, #72]
    mrs     r2, cpsr
    str     r2, [r0, #76]
    bic     sp, sp, #7
    bl      start_reportException
    ldr     r0, =0x03070000
1:  subs    r0, r0, #1
    bne     1b
    ldr     r0, =WDT_BASE
    mov     r1, #1
    str     r1, [r0, #0x18]
    str     r1, [r0, #0x04]
    ldr     r1, [r0, #0x0C]
    orr     r1, r1, #2
    str     r1, [r0, #0x0C]
    ldr     r1, [r0, #0x08]
    ldr     r2, =0x5AB9
    orr     r1, r1, r2
    str     r1, [r0, #0x08]
    ldr     r1, [r0, #0x0C]
    orr     r1, r1, #1
    str     r1, [r0, #0x0C]
2:  b       2b
    .size doExceptionHandler, . - doExceptionHandler

@ ---- the standard library's spin locks: one processor, cooperative tasks
    .global pthread_spin_init
    .global pthread_spin_destroy
    .global pthread_spin_lock
    .global pthread_spin_trylock
    .global pthread_spin_unlock
pthread_spin_init:
pthread_spin_destroy:
pthread_spin_lock:
pthread_spin_trylock:
pthread_spin_unlock:
    mov     r0, #0
    bx      lr
