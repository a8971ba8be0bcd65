# How the program's code is laid out (Linux, when lld can link it). lld puts
# the functions of cmake/tarn.order (scripts/order-file.sh lists what a
# terminal run executes) together at the start of the code: a terminal run
# then touches a few hundred KiB of it, not pages (and the kernel's 64 KiB
# fault-around windows) all over the program. lld also leaves out a shared
# library that only dropped sections referred to: libm, which the C++
# runtime's from_chars names. Without lld the default linker links the
# program as before.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TARN_HAVE_LLD)
if(TARN_HAVE_LLD AND NOT TARN_SANITIZE AND NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(order ${PROJECT_SOURCE_DIR}/cmake/tarn.order)
  target_link_options(tarn PRIVATE -fuse-ld=lld "LINKER:--symbol-ordering-file=${order}"
    "LINKER:--no-warn-symbol-ordering")
  set_property(TARGET tarn APPEND PROPERTY LINK_DEPENDS ${order})
elseif(NOT TARN_HAVE_LLD AND NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  message(STATUS "lld not found: tarn is linked without its code order (cmake/layout.cmake)")
endif()
