# High warning levels on every target of our own; vendor headers come in as system includes.
# (-Wnull-dereference is left out: at -O3 GCC reports paths that cannot happen.)
function(velmoro_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wduplicated-cond -Wlogical-op -Wuseless-cast)
  endif()
  if(VELMORO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
