# cpack -G DEB: titlepage_VERSION_ARCH.deb from the install rules, for /usr. The libraries it
# links come from dpkg-shlibdeps; what the program loads at run time without linking it (the
# dictionaries, the Qt translations, the window font) is named here, and LibreOffice, which
# the office backend drives, is recommended. What the binaries carry linked in statically
# (Hunspell, pugixml, libdeflate, and in titlepage-cli the C++ runtime) is declared in
# Static-Built-Using, with the source package and version it was built from.

# "SOURCE (= VERSION)" of the Debian package that installed file, or "" when dpkg does not
# know it (a library built by hand).
function(titlepage_built_using file out)
  set(${out} "" PARENT_SCOPE)
  find_program(TITLEPAGE_DPKG_QUERY dpkg-query)
  if(NOT TITLEPAGE_DPKG_QUERY OR NOT EXISTS "${file}")
    return()
  endif()
  file(REAL_PATH "${file}" real)
  execute_process(COMMAND ${TITLEPAGE_DPKG_QUERY} --search "${real}"
                  OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    return()
  endif()
  string(REGEX REPLACE ":.*" "" package "${owner}")  # "libstdc++-12-dev:amd64: /usr/…"
  execute_process(COMMAND ${TITLEPAGE_DPKG_QUERY} --show
                          "--showformat=\${source:Package} (= \${source:Version})" ${package}
                  OUTPUT_VARIABLE source RESULT_VARIABLE failed ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed)
    set(${out} "${source}" PARENT_SCOPE)
  endif()
endfunction()

set(static_libraries ${HUNSPELL_STATIC_LIBRARY} ${LIBDEFLATE_STATIC})
if(TARGET pugixml::static)
  get_target_property(pugixml_configurations pugixml::static IMPORTED_CONFIGURATIONS)
  foreach(configuration IN LISTS pugixml_configurations)
    get_target_property(location pugixml::static IMPORTED_LOCATION_${configuration})
    if(location)
      list(APPEND static_libraries ${location})
      break()
    endif()
  endforeach()
endif()
if(TARGET titlepage-cli)
  get_target_property(static_runtime titlepage-cli TITLEPAGE_STATIC_CXX)
  if(static_runtime)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND static_libraries ${runtime})
  endif()
endif()
set(built_using "")
foreach(library IN LISTS static_libraries)
  titlepage_built_using("${library}" source)
  if(source)
    list(APPEND built_using "${source}")
  endif()
endforeach()
list(REMOVE_DUPLICATES built_using)
list(SORT built_using)
list(JOIN built_using ", " TITLEPAGE_STATIC_BUILT_USING)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME titlepage)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The titlepage developers")
set(CPACK_PACKAGE_CONTACT "${TITLEPAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "title data of a diploma project in a Word document")
set(CPACK_PACKAGE_DESCRIPTION
    "A diploma project document keeps its title data in 30 custom document\n"
    "properties that DOCPROPERTY fields show on the title page, in the headers\n"
    "and in the drawing frame. The window fills in the twelve fields a student\n"
    "types, checks the spelling of the topic with Hunspell and stores them into\n"
    "the document: names normalised, the document code computed, every field\n"
    "refreshed, the file saved atomically. titlepage-cli does the same from the\n"
    "command line, for one document or a whole group from a CSV table.\n"
    "Documents are read and written by the program's own engine: no office\n"
    "suite is needed.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TITLEPAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TITLEPAGE_HOMEPAGE}")
# CPack writes a fixed set of control fields, each as "Field: value" on its own line; the
# Homepage value carries the field CPack has no variable for on a line of its own.
if(TITLEPAGE_STATIC_BUILT_USING)
  string(APPEND CPACK_DEBIAN_PACKAGE_HOMEPAGE "\nStatic-Built-Using: ${TITLEPAGE_STATIC_BUILT_USING}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "hunspell-ru, hunspell-en-us, qt6-translations-l10n, fonts-wine | fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libreoffice-writer)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
