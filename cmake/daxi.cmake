# Helpers shared by every folder's CMakeLists.txt. Each target links what it
# uses: daxi_core for the platform layer and the settings file, daxi_screen
# (which brings the core) for the programs that draw with terminfo.

# A program users start by name: build/bin/NAME, installed to PREFIX/bin.
function(daxi_add_program name)
  add_executable(${name} ${ARGN})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# A program the system starts itself: build/libexec/daxi/NAME[SUFFIX],
# installed to PREFIX/libexec/daxi.
function(daxi_add_libexec name suffix)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${DAXI_LIBEXEC_OUTPUT_DIRECTORY}
    SUFFIX "${suffix}")
  install(TARGETS ${name} RUNTIME DESTINATION ${DAXI_LIBEXEC_SUBDIR})
endfunction()
