// Prints the version compiled into the firmware over semihosting, then stops
// the machine. Enough of a Cortex-M3 program to run under QEMU: a vector table
// with the stack and the reset handler, and no C library. The stamp comes from
// stamp.c, the one source that includes the stamped header.
extern const char build_stamp[];

// A semihosting call: the debugger (or QEMU) carries out `operation`.
static int semihost(int operation, const void* argument) {
  register int r0 __asm__("r0") = operation;
  register const void* r1 __asm__("r1") = argument;
  __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

enum {
  SYS_WRITE0 = 0x04,               // write a zero-terminated string
  SYS_EXIT = 0x18,                 // stop
  ADP_STOPPED_APPLICATION_EXIT = 0x20026,
};

void reset_handler(void) {
  semihost(SYS_WRITE0, build_stamp);
  semihost(SYS_WRITE0, "\n");
  semihost(SYS_EXIT, (const void*)ADP_STOPPED_APPLICATION_EXIT);
  for (;;) {
  }
}

extern char _stack_top[];

__attribute__((section(".vectors"), used)) static const void* const vectors[] = {
    _stack_top,
    reset_handler,
};
