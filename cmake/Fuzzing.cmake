# libFuzzer builds: every library is compiled with coverage instrumentation and
# the address and undefined-behaviour sanitizers; the fuzz targets in
# tests/fuzz add libFuzzer's own main. Use a build directory of its own:
#   CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCORVALEN_BUILD_FUZZERS=ON ...
# (scripts/fuzz.sh does exactly that).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "CORVALEN_BUILD_FUZZERS needs clang (libFuzzer); configure with CC=clang-16 CXX=clang++-16")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  # libstdc++'s std::expected needs conditionally trivial special members (clang 16).
  message(FATAL_ERROR "CORVALEN_BUILD_FUZZERS needs clang 16 or newer; clang ${CMAKE_CXX_COMPILER_VERSION} lacks what std::expected needs")
endif()

set(CORVALEN_SANITIZERS address,undefined)
# Light optimisation and line tables only: sanitized builds compile slowly,
# and stack traces need no more.
if(NOT CMAKE_BUILD_TYPE OR CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only" CACHE STRING "" FORCE)
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only" CACHE STRING "" FORCE)
endif()
add_compile_options(-fsanitize=fuzzer-no-link,${CORVALEN_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=${CORVALEN_SANITIZERS})
# Until clang 19 the compiler announces concepts as 201907 although it
# implements what libstdc++ 12 guards <expected> with; tell the library.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L> $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>)
endif()
