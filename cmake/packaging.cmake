# Packages for download, made by CPack:
#
#   cmake --build <dir> --target package
#
# gives a Debian package when the build is a native Linux build and a ZIP
# when it targets Windows:
#
#   pcltools_<version>_<arch>.deb      /usr/bin/dotweave, /usr/bin/inlayer
#                                      /usr/share/man/man1/dotweave.1.gz, inlayer.1.gz
#                                      /usr/share/doc/pcltools/README.md.gz
#                                      /usr/share/doc/pcltools/examples/sample.pcl
#   pcltools-<version>-win64.zip       pcltools-<version>-win64/
#                                        dotweave.exe, inlayer.exe, README.md,
#                                        dotweave.txt, inlayer.txt, examples/sample.pcl
#
# Each package is made from its own install component, "deb" or "zip",
# which a plain `cmake --install` leaves out (EXCLUDE_FROM_ALL): Debian
# wants its manual pages and long documents gzipped, and a Windows user
# wants the programs at the top of the folder and manual pages that open
# without man, so the ZIP holds them rendered as text by groff at build
# time (target manual_text).  CPack installs the one component that belongs
# to the generator it runs (packaging_generator.cmake), so on Linux
# `cpack -G ZIP` makes the Windows layout from the Linux programs, which is
# how tests/package/test_packages.sh checks that layout without a Windows
# build.

if(WIN32)
  set(pcltools_package_generator ZIP)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  set(pcltools_package_generator DEB)
else()
  # dpkg-shlibdeps computes a .deb's dependencies from the dpkg database of
  # the machine it runs on, which knows nothing of a cross target's
  # libraries: such a package would claim dependencies it cannot vouch for.
  message(STATUS "packages: none for this target (a .deb comes from a native Linux build, a ZIP from a Windows build)")
  return()
endif()

set(pcltools_package_dir ${PROJECT_BINARY_DIR}/packaging)
set(pcltools_pages dotweave inlayer)

# --- ZIP: the programs, the README, the pages as text, the sample ----------

find_program(PCLTOOLS_GROFF groff DOC "groff, which renders the manual pages as text for the ZIP")
set(manual_text_files)
foreach(page ${pcltools_pages})
  set(text ${pcltools_package_dir}/zip/${page}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${PCLTOOLS_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/man/${page}.1
            -DOUTPUT=${text} -P ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
    COMMENT "Rendering the manual page ${page}(1) as text"
    VERBATIM)
  list(APPEND manual_text_files ${text})
endforeach()
if(WIN32 AND PCLTOOLS_GROFF)
  add_custom_target(manual_text ALL DEPENDS ${manual_text_files})
else()
  # Where no ZIP is made, or groff is missing, the programs build without
  # the text pages; a ZIP would then miss them and the package target fails.
  if(WIN32)
    message(WARNING "groff was not found: the ZIP (target package) needs it to render the manual pages")
  endif()
  add_custom_target(manual_text DEPENDS ${manual_text_files})
endif()

install(TARGETS dotweave inlayer RUNTIME DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
install(FILES README.md ${manual_text_files} DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
install(FILES examples/sample.pcl DESTINATION examples COMPONENT zip EXCLUDE_FROM_ALL)

# --- .deb: the programs and pages where Debian keeps them, gzipped as -----
# --- Debian gzips them (gzip -9n: no name, no time stamp) ------------------

if(pcltools_package_generator STREQUAL "DEB")
  find_program(PCLTOOLS_GZIP gzip REQUIRED)
  set(deb_docs ${pcltools_package_dir}/deb)
  set(deb_gzipped)
  foreach(source man/dotweave.1 man/inlayer.1 README.md)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${deb_docs}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${deb_docs}/${name}
      COMMAND ${PCLTOOLS_GZIP} -9nf ${deb_docs}/${name}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      COMMENT "Compressing ${source} for the Debian package"
      VERBATIM)
    list(APPEND deb_gzipped ${deb_docs}/${name}.gz)
  endforeach()
  add_custom_target(deb_docs ALL DEPENDS ${deb_gzipped})

  set(deb_doc_dir share/doc/pcltools)
  install(TARGETS dotweave inlayer RUNTIME DESTINATION bin COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${deb_docs}/dotweave.1.gz ${deb_docs}/inlayer.1.gz
          DESTINATION share/man/man1 COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${deb_docs}/README.md.gz DESTINATION ${deb_doc_dir} COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES examples/sample.pcl DESTINATION ${deb_doc_dir}/examples COMPONENT deb EXCLUDE_FROM_ALL)
endif()

# --- CPack ----------------------------------------------------------------

set(PCLTOOLS_PACKAGE_MAINTAINER "pcltools maintainers <maintainers@users.noreply.c-seed-defe5a46.example>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_GENERATOR ${pcltools_package_generator})
set(CPACK_PACKAGE_NAME pcltools)
set(CPACK_PACKAGE_VENDOR "pcltools")
set(CPACK_PACKAGE_CONTACT "${PCLTOOLS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PCL print files to MSP and PCX bitmaps, and ready for word processors")
set(CPACK_PACKAGE_DESCRIPTION
"Two console tools for old HP LaserJet print files (PCL) that hold raster
graphics, as plotting, CAD and drawing programs printed them into a file.

dotweave renders the raster graphics of the first page into a 300-dpi
monochrome bitmap and writes it as an MSP (version 1 or 2) or PCX file.

inlayer rewrites such a file in place, never changing its length, so that
a word processor can embed its graphics wherever the document puts them.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Read by packaging_generator.cmake, which picks the component.
set(CPACK_PCLTOOLS_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging_generator.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# `--target package_source` archives the tree, without builds and outputs.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build/" "/out/" "__pycache__" "\\\\.pyc$")

include(CPack)
