// Built into every program of the sanitizer build, so that the options below hold however
// the program is started (ctest, scripts, by hand), not only where the environment sets them.
//
// clang-14's runtime (LLVM 16 and older) intercepts __tls_get_addr to track dynamic TLS
// blocks, and takes a block that starts at a certain offset in a page for the header of an
// old glibc, reading the words before it. With Debian 12's glibc that happens by chance of
// allocation addresses, and the leak checker's tracer then dies at exit ("Tracer caught
// signal 11 ... LeakSanitizer has encountered a fatal error"): a failure that follows a
// machine, not the code. Leak checking loses nothing without it: glibc allocates dynamic TLS
// blocks with malloc and reaches them from the thread's static TLS, which is still scanned.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }
