// Defaults of the address sanitizer for every program of a sanitizer build (the environment's
// ASAN_OPTIONS still wins flag by flag).
#include <openssl/crypto.h>

#include <cstddef>

// The quarantine holds freed blocks back so that a use after free is caught; 16 MiB still
// catches a use shortly after a free, and keeps a test that opens many cases off fresh pages.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}

// The crypto library's own heap goes to the C library's allocator, past the sanitizer. A case
// key's derivation copies a hash context for each of its 256,000 rounds, and the sanitizer
// recorded a call stack, poisoned and quarantined each of those blocks: four times the cost of
// the derivation itself, in every test that opens a case. The library is not built with the
// sanitizer, so its blocks gain little from it; our own blocks are still checked. What is given
// up is the leak report of a library object we forget to free: our code holds its one such
// object (the file hash's context) in an owning pointer.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {

void* crypto_malloc(std::size_t n, const char*, int) { return __libc_malloc(n); }
void* crypto_realloc(void* p, std::size_t n, const char*, int) { return __libc_realloc(p, n); }
void crypto_free(void* p, const char*, int) { __libc_free(p); }

// Before any constructor that could reach the library: the functions can only be set before
// its first allocation (afterwards the call is refused and the sanitizer's allocator stays).
__attribute__((constructor(101))) void crypto_heap_past_the_sanitizer() {
  (void)CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free);
}

}  // namespace
