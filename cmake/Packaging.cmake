# cpack -G DEB: titlepage_VERSION_ARCH.deb from the install rules, for /usr. The libraries it
# links come from dpkg-shlibdeps; what the program loads at run time without linking it (the
# dictionaries, the Qt translations, the window font) is named here, and LibreOffice, which
# the office backend drives, is recommended.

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
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "hunspell-ru, hunspell-en-us, qt6-translations-l10n, fonts-wine | fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libreoffice-writer)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
