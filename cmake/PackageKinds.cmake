# Read by CPack for each kind of package it makes (cmake/Packaging.cmake describes the files).
if(CPACK_GENERATOR STREQUAL "DEB")
    # System-wide, where hosts look for plug-ins: /usr/lib/vst3, /usr/lib/lv2.
    # Installed as one package from the product's files alone (the default installs all).
    string(REPLACE ";ALL;" ";product;" CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_INSTALL_CMAKE_PROJECTS}")
    set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    # One folder with the same files below it, and the scripts that install them for one user.
    set(CPACK_PACKAGING_INSTALL_PREFIX "/")
    set(CPACK_PACKAGE_FILE_NAME "QORB-${CPACK_PACKAGE_VERSION}-linux-x86_64")
endif()
