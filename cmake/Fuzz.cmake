# libFuzzer targets, built only with -DSORVELA_FUZZ=ON and clang
# (CC=clang-14 CXX=clang++-14; scripts/fuzz.sh does it in build-fuzz/).
# Everything is compiled with coverage for the fuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; any report stops the run.
#
# Each folder keeps its targets in fuzz/: <name>.cpp defines
# LLVMFuzzerTestOneInput, corpus/<name>/ holds its seeds and <name>.dict its
# dictionary (optional). The target `fuzzers` builds them all.
if(SORVELA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SORVELA_FUZZ needs clang (CXX=clang++-14)")
  endif()
  if(SORVELA_SANITIZE OR SORVELA_TSAN)
    message(FATAL_ERROR "SORVELA_FUZZ brings its own sanitizers")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -Wno-unknown-warning-option)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# sorvela_fuzz_target(<name> LIBS <libraries...> [INCLUDES <folders...>])
function(sorvela_fuzz_target name)
  cmake_parse_arguments(F "" "" "LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${name}.cpp)
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  sorvela_target(${name})
  add_dependencies(fuzzers ${name})
endfunction()
