# sampling_floor: the system calls of a sampling cycle at the sampling period,
# with no parsing (a plain program, not a Google Benchmark; Linux /proc and
# /sys): cmake --build build --target sampling_floor. bench/measure_sampling.sh
# runs it beside a headless tarn.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(sampling_floor EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/sampling_floor.cpp)
  target_link_libraries(sampling_floor PRIVATE tarncore)
  add_dependencies(bench sampling_floor)
endif()
