# libgcrypt (ChaCha20-Poly1305, SHA-256, random bytes) as the target
# tarn::gcrypt. On Linux only its headers: the program opens the library at
# run time (src/crypto/platform/linux/), so the target brings libdl, not
# libgcrypt.
#   native Linux  pkg-config's libgcrypt (Debian: libgcrypt20-dev)
#   ARM64 cross   the arm64 runtime library (libgcrypt20:arm64, which the
#                 tests load under the emulator) with the headers unpacked into <build>/cross-dev by scripts/deps.sh
#                 arm64: Debian's libgcrypt20-dev and libgpg-error-dev cannot
#                 be installed for two architectures at once
#   Windows       the mingw-w64 import libraries and DLLs
#                 (libgcrypt-mingw-w64-dev); tarn_copy_gcrypt_dlls(TARGET)
#                 puts the DLLs beside a program
include(GNUInstallDirs)
add_library(tarn_gcrypt INTERFACE)
add_library(tarn::gcrypt ALIAS tarn_gcrypt)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  find_path(TARN_GCRYPT_INCLUDE gcrypt.h REQUIRED)
  find_library(TARN_GCRYPT_LIB NAMES libgcrypt.dll.a REQUIRED)
  find_library(TARN_GPG_ERROR_LIB NAMES libgpg-error.dll.a REQUIRED)
  find_file(TARN_GCRYPT_DLL libgcrypt-20.dll PATH_SUFFIXES bin REQUIRED)
  find_file(TARN_GPG_ERROR_DLL libgpg-error-0.dll PATH_SUFFIXES bin REQUIRED)
  target_include_directories(tarn_gcrypt INTERFACE ${TARN_GCRYPT_INCLUDE})
  target_link_libraries(tarn_gcrypt INTERFACE ${TARN_GCRYPT_LIB} ${TARN_GPG_ERROR_LIB})
  set(TARN_GCRYPT_DLLS ${TARN_GCRYPT_DLL} ${TARN_GPG_ERROR_DLL})
  install(FILES ${TARN_GCRYPT_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
elseif(CMAKE_CROSSCOMPILING)
  set(dev ${PROJECT_BINARY_DIR}/cross-dev)
  find_path(TARN_GCRYPT_INCLUDE gcrypt.h PATHS ${dev}/usr/include NO_DEFAULT_PATH)
  find_path(TARN_GPG_ERROR_INCLUDE gpg-error.h
    PATHS ${dev}/usr/include/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
  find_library(TARN_GCRYPT_LIB NAMES libgcrypt.so.20 gcrypt
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  if(NOT TARN_GCRYPT_INCLUDE OR NOT TARN_GPG_ERROR_INCLUDE OR NOT TARN_GCRYPT_LIB)
    message(FATAL_ERROR "libgcrypt for ${CMAKE_LIBRARY_ARCHITECTURE} not found: "
      "run scripts/deps.sh arm64 (headers in ${dev}, library in /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})")
  endif()
  target_include_directories(tarn_gcrypt INTERFACE ${TARN_GCRYPT_INCLUDE} ${TARN_GPG_ERROR_INCLUDE})
  target_link_libraries(tarn_gcrypt INTERFACE ${CMAKE_DL_LIBS})
else()
  pkg_check_modules(GCRYPT REQUIRED libgcrypt)
  target_include_directories(tarn_gcrypt INTERFACE ${GCRYPT_INCLUDE_DIRS})
  target_compile_options(tarn_gcrypt INTERFACE ${GCRYPT_CFLAGS_OTHER})
  target_link_libraries(tarn_gcrypt INTERFACE ${CMAKE_DL_LIBS})
endif()

# Copies the libgcrypt DLLs beside TARGET's program file (Windows).
function(tarn_copy_gcrypt_dlls target)
  if(TARN_GCRYPT_DLLS)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARN_GCRYPT_DLLS} $<TARGET_FILE_DIR:${target}>
      VERBATIM)
  endif()
endfunction()
