# relay_routes: the relay's read routes while N agents push (a plain program,
# Linux sockets and /proc): cmake --build build --target relay_routes, then
# build/bench/relay_routes --tarn build/tarn --hosts 10000 --cpu 6.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(relay_routes EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/relay_routes.cpp)
  target_link_libraries(relay_routes PRIVATE tarncore Threads::Threads)
  add_dependencies(bench relay_routes)
endif()
