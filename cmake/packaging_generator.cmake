# Read by CPack once for each generator it runs (CPACK_PROJECT_CONFIG_FILE):
# each package is made from its own install component (packaging.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(pcltools_component deb)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(pcltools_component zip)
else()
  message(FATAL_ERROR "pcltools makes a .deb (DEB) or a ZIP (ZIP), not ${CPACK_GENERATOR}")
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_PCLTOOLS_BINARY_DIR};pcltools;${pcltools_component};/")
