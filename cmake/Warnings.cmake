# titlepage_warnings(target): the project's warning set on one target.
function(titlepage_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast
                                           -Wconversion)
  if(TITLEPAGE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# titlepage_module_links_completely(target): a loadable module must name every library it
# needs, so that a missing one fails the link and not the first dlopen. Sanitizer builds are
# the exception: their runtime lives in the program that loads the module.
function(titlepage_module_links_completely target)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
