# Test programs of the Windows build: the suites' files that test
# platform-independent code, one program per folder as on Linux. The others
# read Linux sources (/proc, /sys, the block-device topology), drive curses
# screens, use POSIX process and socket calls in their harness, or
# cross-check with OpenSSL.
set(TARN_PORTABLE_SUITES
  "base: strings_test"
  "crypto: gzip_test selftest_test token_test"
  "metrics: sys_monitor_test"
  "net: api_selftest_test json_number_test json_parser_test url_test"
  "netroles: command_test request_head_test"
  "ui: format_test row_model_test vt_input_test"
  "keys: mouse_test"
  "app: snapshot_test")
foreach(entry ${TARN_PORTABLE_SUITES})
  string(REGEX MATCH "^[a-z]+" folder "${entry}")
  string(REGEX REPLACE "^[a-z]+: " "" names "${entry}")
  separate_arguments(names)
  set(srcs)
  foreach(n ${names})
    list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${n}.cpp)
  endforeach()
  add_executable(test_${folder} ${srcs})
  target_link_libraries(test_${folder} PRIVATE tarn_test_support tarncore GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${folder} PRIVATE ${TARN_TEST_DEFINES})
  target_include_directories(test_${folder} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  tarn_copy_gcrypt_dlls(test_${folder})
  gtest_discover_tests(test_${folder} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 120)
endforeach()
