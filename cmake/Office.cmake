# Decides TITLEPAGE_WITH_OFFICE from TITLEPAGE_OFFICE: the office backend needs LibreOffice's
# SDK (Debian libreoffice-dev: URE headers, cppumaker) and its type libraries.
set(office_sdk_parts
  ${TITLEPAGE_LIBREOFFICE_DIR}/sdk/bin/cppumaker
  ${TITLEPAGE_LIBREOFFICE_DIR}/sdk/include/cppuhelper/bootstrap.hxx
  ${TITLEPAGE_LIBREOFFICE_DIR}/sdk/lib/libuno_cppu.so
  ${TITLEPAGE_LIBREOFFICE_DIR}/program/types.rdb
  ${TITLEPAGE_LIBREOFFICE_DIR}/program/types/offapi.rdb)
set(office_sdk_missing "")
foreach(part IN LISTS office_sdk_parts)
  if(NOT EXISTS ${part})
    list(APPEND office_sdk_missing ${part})
  endif()
endforeach()

string(TOUPPER "${TITLEPAGE_OFFICE}" office_choice)
if(office_choice STREQUAL "OFF")
  set(TITLEPAGE_WITH_OFFICE OFF)
elseif(office_sdk_missing STREQUAL "")
  set(TITLEPAGE_WITH_OFFICE ON)
elseif(office_choice STREQUAL "ON")
  message(FATAL_ERROR "TITLEPAGE_OFFICE=ON needs the LibreOffice SDK (Debian package "
                      "libreoffice-dev); missing: ${office_sdk_missing}")
else()
  message(STATUS "Office backend: off (no LibreOffice SDK; install libreoffice-dev)")
  set(TITLEPAGE_WITH_OFFICE OFF)
endif()
if(TITLEPAGE_WITH_OFFICE)
  message(STATUS "Office backend: on, LibreOffice in ${TITLEPAGE_LIBREOFFICE_DIR}")
endif()
