# FFTW's wisdom for the FFT kernel's transforms, made at build time on the
# building machine (ev_engine imports it before it plans).
pkg_check_modules(EV_WISDOM_FFTW REQUIRED IMPORTED_TARGET fftw3 fftw3f)
set(ev_wisdom_out ${CMAKE_BINARY_DIR}/generated)
add_executable(ev_fftw_wisdomgen ${CMAKE_CURRENT_LIST_DIR}/fftw_wisdomgen.cpp)
target_include_directories(ev_fftw_wisdomgen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(ev_fftw_wisdomgen PRIVATE PkgConfig::EV_WISDOM_FFTW)
add_custom_command(
  OUTPUT ${ev_wisdom_out}/fftw_wisdom.cpp
  COMMAND ev_fftw_wisdomgen ${ev_wisdom_out}/fftw_wisdom.cpp
  DEPENDS ev_fftw_wisdomgen
  COMMENT "Generating the FFT kernel's FFTW wisdom"
  VERBATIM)
add_custom_target(ev_fftw_wisdom DEPENDS ${ev_wisdom_out}/fftw_wisdom.cpp)

# ev_engine is defined after tools/.
function(ev_attach_fftw_wisdom)
  target_sources(ev_engine PRIVATE ${CMAKE_BINARY_DIR}/generated/fftw_wisdom.cpp)
  add_dependencies(ev_engine ev_fftw_wisdom)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ev_attach_fftw_wisdom)
