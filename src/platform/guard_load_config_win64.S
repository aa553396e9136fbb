# The load configuration, which names Control Flow Guard's tables to the system, and the guard's
# two function pointers, which MinGW-w64's runtime supplies only from version 11 (Debian 12 has
# 10). The pointers start at functions that check nothing; a system that enforces the guard puts
# its own there, in this read-only section, at load. LLD fills in the tables' symbols.
        .section .00cfg,"dr"
        .p2align 3
        .globl __guard_check_icall_fptr
__guard_check_icall_fptr:
        .quad zeb9_guard_check_nothing
        .globl __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
        .quad zeb9_guard_dispatch_unchecked

        .text
        .p2align 4
zeb9_guard_check_nothing:
        ret
        .p2align 4
# The call's target is in rax, its arguments where the call put them.
zeb9_guard_dispatch_unchecked:
        rex64 jmp *%rax

# IMAGE_LOAD_CONFIG_DIRECTORY64, at its full size of 320 bytes; what it leaves 0 is unused.
        .section .rdata,"dr"
        .p2align 3
        .globl _load_config_used
_load_config_used:
        .long 320                       # Size
        .zero 108                       # up to GuardCFCheckFunctionPointer, at 112
        .quad __guard_check_icall_fptr
        .quad __guard_dispatch_icall_fptr
        .quad __guard_fids_table
        .quad __guard_fids_count
        .long __guard_flags
        .zero 12                        # CodeIntegrity
        .quad __guard_iat_table
        .quad __guard_iat_count
        .quad __guard_longjmp_table
        .quad __guard_longjmp_count
        .zero 72                        # up to GuardEHContinuationTable, at 264
        .quad __guard_eh_cont_table
        .quad __guard_eh_cont_count
        .zero 40                        # the rest, to 320
