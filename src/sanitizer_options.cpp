// Defaults of the address sanitizer for every program of a sanitizer build (the environment's
// ASAN_OPTIONS still wins flag by flag).
//
// The quarantine holds freed blocks back so that a use after free is caught. At its default of
// 256 MiB every allocation of the case key's derivation (hundreds of thousands of small blocks
// from the crypto library) lands on a fresh page, which made each case opening of a test several
// times slower than the key derivation itself. 16 MiB still catches a use shortly after a free.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}
