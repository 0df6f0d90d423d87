# HARNESS.COM, the DOSBox runner's keyboard and screen inside DOS; the DOS
# benchmark drives the program through it too.
include(${PROJECT_SOURCE_DIR}/src/platform/dos/dos_program.cmake)
if(NOT TARGET harness_dos)
  set(HARNESS_DIR ${PROJECT_SOURCE_DIR}/tests/dos)
  add_dos_program(harness_dos HARNESS.COM ${HARNESS_DIR}/guest_start.S ${HARNESS_DIR}/harness.S
    ${HARNESS_DIR}/exec_child.S ${HARNESS_DIR}/harness.cpp)
endif()
