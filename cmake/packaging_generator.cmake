# Read by CPack once for each generator it runs (CPACK_PROJECT_CONFIG_FILE):
# the .deb and the ZIP are each made from their own install component
# (packaging.cmake).  Any other generator (the source archive of
# `--target package_source`, or `cpack -G TGZ`) gets what it would anyway.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_PCLTOOLS_BINARY_DIR};pcltools;deb;/")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_PCLTOOLS_BINARY_DIR};pcltools;zip;/")
endif()
