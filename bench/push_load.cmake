# push_load: the relay under N pushing agents (a plain program, not a Google
# Benchmark; Linux sockets and /proc): cmake --build build --target push_load,
# then build/bench/push_load --tarn build/tarn --agents 1000.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(push_load EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/push_load.cpp)
  target_link_libraries(push_load PRIVATE tarncore)
  add_dependencies(bench push_load)
endif()
