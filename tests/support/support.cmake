# The fake machine, the oracles and the code page table, shared by the unit
# tests, the fuzz targets and the benchmarks. Each of them builds the core its
# own way: with exceptions (the fake machine ends a run by throwing) and with
# its own flags.
set(SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
# The one list of the core's sources, from the top directory.
list(TRANSFORM CORE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE SUPPORT_CORE_SOURCES)

# add_core_on_fake_machine(NAME [OPTION...]): the core and the fake machine
# but for its screen, as the object library NAME built with the options. A
# target adds the screen it wants: fake_screen.cpp, or the Linux screen code
# with terminal_sink.cpp behind it.
function(add_core_on_fake_machine name)
  add_library(${name} OBJECT ${SUPPORT_CORE_SOURCES} ${SUPPORT_DIR}/fake_machine.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${SUPPORT_DIR})
  target_compile_options(${name} PUBLIC ${ARGN})
endfunction()
