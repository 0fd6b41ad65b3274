# A long warning list everywhere; warnings become errors only when
# SORVELA_WERROR is on (CI), so a newer compiler never blocks a user's build.
add_library(sorvela_warnings INTERFACE)
target_compile_options(sorvela_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    -Wmisleading-indentation -Wduplicated-cond -Wduplicated-branches
    -Wlogical-op -Wuseless-cast>)
if(SORVELA_WERROR)
  target_compile_options(sorvela_warnings INTERFACE -Werror)
endif()

# Use for every target of ours: sorvela_target(<name>)
function(sorvela_target name)
  target_link_libraries(${name} PRIVATE sorvela_warnings)
endfunction()
