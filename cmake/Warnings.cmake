# Warnings for our own targets; call vantor_warnings(target) on each. They are
# errors unless VANTOR_WERROR is OFF.
option(VANTOR_WERROR "Treat warnings as errors in our own targets" ON)

function(vantor_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(VANTOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
