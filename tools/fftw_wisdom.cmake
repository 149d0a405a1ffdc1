# FFTW's wisdom for the FFT kernel's transforms, made at build time on the
# building machine (ev_engine imports it before it plans).
pkg_check_modules(EV_WISDOM_FFTW REQUIRED IMPORTED_TARGET fftw3 fftw3f)
ev_generated_source(ev_fftw_wisdomgen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fftw_wisdomgen.cpp
  LINK PkgConfig::EV_WISDOM_FFTW
  OUTPUT fftw_wisdom.cpp
  LIBRARY ev_engine
  COMMENT "Generating the FFT kernel's FFTW wisdom")
