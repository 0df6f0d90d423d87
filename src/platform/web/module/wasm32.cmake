# Compiling for WebAssembly with Debian's clang: the wasm32-wasi target for
# the C++ headers of libc++-14-dev-wasm32 and wasi-libc; nothing of WASI is
# linked or imported.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# No C library to link a test program with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
