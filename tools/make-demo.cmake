# The demo generator: three synthesised patterns and a recording of them,
# written into a folder at set-up time by tools/run.sh (nothing is committed).
add_executable(make-demo ${CMAKE_CURRENT_LIST_DIR}/make-demo.cpp)
target_link_libraries(make-demo PRIVATE ev_all)
set_target_properties(make-demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
