# bench_crypto compares tarn's sealed frames (libgcrypt) with OpenSSL's
# ChaCha20-Poly1305 on the same inputs; OpenSSL is linked into this
# benchmark only.
find_package(OpenSSL COMPONENTS Crypto)
if(TARGET bench_crypto)
  if(OpenSSL_FOUND)
    target_link_libraries(bench_crypto PRIVATE OpenSSL::Crypto)
    target_compile_definitions(bench_crypto PRIVATE TARN_BENCH_OPENSSL=1)
  else()
    message(STATUS "OpenSSL not found: bench_crypto runs without the comparison")
  endif()
endif()
