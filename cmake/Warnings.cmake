# titlepage_warnings(target): the project's warning set on one target.
function(titlepage_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast
                                           -Wconversion)
  if(TITLEPAGE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
