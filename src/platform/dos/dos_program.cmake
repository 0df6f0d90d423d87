# add_dos_program(TARGET COM_NAME SOURCE...): a flat 16-bit .COM (i386 and
# up) built by the host's g++ and ld, written to build/dos/COM_NAME.
#
# The target's options replace the ones it would inherit: sanitizers and the
# host's code model make no sense in a 64 KiB segment. Only the warnings and
# the core's flags stay.
set(DOS_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DOS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/dos)
find_program(OBJCOPY NAMES objcopy REQUIRED)

function(add_dos_program target com_name)
  add_executable(${target} ${ARGN} ${DOS_PLATFORM_DIR}/runtime.cpp)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "\\.S$")
      set_source_files_properties(${source} PROPERTIES
        LANGUAGE CXX COMPILE_OPTIONS -xassembler-with-cpp)
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS
    ${LINELIST_WARNINGS} ${CORE_FLAGS}
    -m16 -march=i386 -Os -malign-data=abi -ffreestanding -fno-pic -fno-pie
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
    -fno-stack-protector -fcf-protection=none -fno-tree-loop-distribute-patterns
    -fno-builtin -ffunction-sections -fdata-sections
    # Copies and fills call the runtime's own, four bytes a step: faster than
    # a byte a step, and smaller than inlining it.
    -mstringop-strategy=libcall
    # The BIOS data area and video memory sit at fixed addresses.
    --param=min-pagesize=0)
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS
    -m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--gc-sections
    -Wl,--no-warn-rwx-segments -Wl,-T,${DOS_PLATFORM_DIR}/link.ld
    -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${target}.elf
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    LINK_DEPENDS ${DOS_PLATFORM_DIR}/link.ld)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_OUTPUT_DIR}
    COMMAND ${OBJCOPY} -O binary $<TARGET_FILE:${target}> ${DOS_OUTPUT_DIR}/${com_name}
    COMMENT "${com_name}"
    VERBATIM)
endfunction()
