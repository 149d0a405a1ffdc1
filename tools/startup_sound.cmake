# The start-up sound's samples, made at build time by the same code a test
# checks them against (ev_soundcard).
ev_generated_source(ev_startup_soundgen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_soundgen.cpp ${CMAKE_SOURCE_DIR}/soundcard/startup_sound.cpp
  OUTPUT startup_sound_table.cpp
  LIBRARY ev_soundcard
  COMMENT "Generating the start-up sound's table")
