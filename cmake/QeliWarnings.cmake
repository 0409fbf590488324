# Warnings for the project's own targets; -Werror when QELI_WERROR is on (CI).
function(qeli_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)
  if(QELI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
