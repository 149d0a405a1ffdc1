# The two character sets, converted from Debian's console-data fonts at build
# time: the program's 8x10 graphics font (ev_ui) and the VGA's 8x16 text-mode
# font (ev_pc).
set(EV_CONSOLE_FONTS /usr/share/consolefonts CACHE PATH "Where console-data installs its fonts")
set(ev_font_out ${CMAKE_BINARY_DIR}/generated)

add_executable(ev_fontgen ${CMAKE_CURRENT_LIST_DIR}/fontgen.cpp)

set(ev_font_psfs)
foreach(font alt-8x8 alt-8x16 cp866-8x16)
  set(gz ${EV_CONSOLE_FONTS}/${font}.psf.gz)
  if(NOT EXISTS ${gz})
    message(FATAL_ERROR "${gz} is missing: install the console-data package")
  endif()
  add_custom_command(
    OUTPUT ${ev_font_out}/${font}.psf
    COMMAND sh -c "gzip -dc \"$1\" > \"$2\"" sh ${gz} ${ev_font_out}/${font}.psf
    DEPENDS ${gz}
    COMMENT "Unpacking ${font}.psf.gz"
    VERBATIM)
  list(APPEND ev_font_psfs ${ev_font_out}/${font}.psf)
endforeach()

add_custom_command(
  OUTPUT ${ev_font_out}/font8x10.cpp ${ev_font_out}/rom_font8x16.cpp
  COMMAND ev_fontgen ${ev_font_psfs} ${ev_font_out}/font8x10.cpp ${ev_font_out}/rom_font8x16.cpp
  DEPENDS ev_fontgen ${ev_font_psfs}
  COMMENT "Generating the 8x10 and 8x16 fonts"
  VERBATIM)
add_custom_target(ev_fonts DEPENDS ${ev_font_out}/font8x10.cpp ${ev_font_out}/rom_font8x16.cpp)

# The libraries are defined after tools/, so the sources are attached once the
# whole tree has been read.
function(ev_attach_fonts)
  set(ev_font_out ${CMAKE_BINARY_DIR}/generated)
  foreach(pair "ev_ui;font8x10.cpp" "ev_pc;rom_font8x16.cpp")
    list(GET pair 0 lib)
    list(GET pair 1 src)
    target_sources(${lib} PRIVATE ${ev_font_out}/${src})
    add_dependencies(${lib} ev_fonts)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ev_attach_fonts)
