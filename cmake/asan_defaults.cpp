// Linked into every executable of the sanitizer build: AddressSanitizer's
// defaults, which ASAN_OPTIONS extends or overrides.
//
// intercept_tls_get_addr=0: the runtime of GCC 12 (up to GCC 13 and LLVM 16)
// takes a dynamic TLS block whose address ends in 0x010 within its page for a
// block of glibc before 2.25, and reads the two words in front of it as that
// block's start and size. Since glibc 2.25 no such header exists; under ASan
// those words are an allocator header, so the leak check at exit then scans a
// made-up range and its tracer dies of SIGSEGV ("Tracer caught signal 11",
// "LeakSanitizer has encountered a fatal error"). The blocks are malloc'd, so
// whether one lands there depends on the heap's layout, which an environment
// tends to repeat: a rerun often fails the same way. The Firebird client and
// Qt's plugins are loaded at run time and hold such blocks in every thread
// that touches them. Without the interception the leak check does not scan
// dynamic TLS; nothing of this project keeps its only pointer to heap memory
// there.
extern "C" const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
