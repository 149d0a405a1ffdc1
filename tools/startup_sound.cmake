# The start-up sound's samples, made at build time by the same code a test
# checks them against (ev_soundcard).
set(ev_sound_out ${CMAKE_BINARY_DIR}/generated)
add_executable(ev_startup_soundgen ${CMAKE_CURRENT_LIST_DIR}/startup_soundgen.cpp
                                   ${CMAKE_SOURCE_DIR}/soundcard/startup_sound.cpp)
target_include_directories(ev_startup_soundgen PRIVATE ${CMAKE_SOURCE_DIR})
add_custom_command(
  OUTPUT ${ev_sound_out}/startup_sound_table.cpp
  COMMAND ev_startup_soundgen ${ev_sound_out}/startup_sound_table.cpp
  DEPENDS ev_startup_soundgen
  COMMENT "Generating the start-up sound's table"
  VERBATIM)
add_custom_target(ev_startup_sound DEPENDS ${ev_sound_out}/startup_sound_table.cpp)

# ev_soundcard is defined after tools/.
function(ev_attach_startup_sound)
  target_sources(ev_soundcard PRIVATE ${CMAKE_BINARY_DIR}/generated/startup_sound_table.cpp)
  add_dependencies(ev_soundcard ev_startup_sound)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ev_attach_startup_sound)
