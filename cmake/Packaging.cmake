# What users install, described once: the install rules below, from which CPack makes a Debian
# package (system-wide: /usr/lib/vst3, /usr/lib/lv2, /usr/bin, /usr/share) and a tarball whose
# install.sh copies the same files into the user's own folders.

# The factory presets, written at build time; each records the system folder it is read from.
set(QORB_FACTORY_PRESETS "${CMAKE_BINARY_DIR}/factory-presets")
add_custom_command(OUTPUT "${QORB_FACTORY_PRESETS}/.written"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${QORB_FACTORY_PRESETS}"
    COMMAND qorb-presets "${QORB_FACTORY_PRESETS}" "/usr/share/qorb/Presets" > /dev/null
    COMMAND ${CMAKE_COMMAND} -E touch "${QORB_FACTORY_PRESETS}/.written"
    DEPENDS qorb-presets
    COMMENT "Writing the factory presets")
add_custom_target(qorb_factory_presets ALL DEPENDS "${QORB_FACTORY_PRESETS}/.written")
include(cmake/HostPresets.cmake)

# Debian wants the changelog and manual pages compressed, without a time stamp in the files.
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
    COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/packaging/changelog" > "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog")
set(_qorb_compressed "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
foreach(_qorb_page qorb qorb-render qorb-lv2-render)
    # The pages carry the project's version, filled in when configuring.
    configure_file("${PROJECT_SOURCE_DIR}/packaging/man/${_qorb_page}.1.in" "${CMAKE_BINARY_DIR}/packaging/${_qorb_page}.1" @ONLY)
    set(_qorb_page_gz "${CMAKE_BINARY_DIR}/packaging/${_qorb_page}.1.gz")
    add_custom_command(OUTPUT "${_qorb_page_gz}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
        COMMAND gzip -9nc "${CMAKE_BINARY_DIR}/packaging/${_qorb_page}.1" > "${_qorb_page_gz}"
        DEPENDS "${CMAKE_BINARY_DIR}/packaging/${_qorb_page}.1")
    list(APPEND _qorb_compressed "${_qorb_page_gz}")
    list(APPEND _qorb_man_pages "${_qorb_page_gz}")
endforeach()
add_custom_target(qorb_compressed_documents ALL DEPENDS ${_qorb_compressed})

# Binaries through install(TARGETS), so CPack strips them.
get_target_property(_qorb_vst3_bundle QORB_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(_qorb_lv2_bundle QORB_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
install(TARGETS QORB_VST3 LIBRARY DESTINATION lib/vst3/QORB.vst3/Contents/x86_64-linux COMPONENT product)
install(TARGETS QORB_LV2 LIBRARY DESTINATION lib/lv2/QORB.lv2 COMPONENT product)
install(DIRECTORY "${_qorb_lv2_bundle}/" DESTINATION lib/lv2/QORB.lv2 COMPONENT product
        FILES_MATCHING PATTERN "*.ttl")
install(TARGETS QORB_Standalone qorb-render qorb-lv2-render RUNTIME DESTINATION bin COMPONENT product)
# The standalone's file is named after the product; installed programs are lower case.
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/QORB\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/qorb\")"
        COMPONENT product)

install(FILES packaging/qorb.desktop DESTINATION share/applications COMPONENT product)
install(FILES packaging/qorb.png DESTINATION share/icons/hicolor/256x256/apps COMPONENT product)
install(DIRECTORY "${QORB_FACTORY_PRESETS}/" DESTINATION share/qorb/Presets COMPONENT product
        PATTERN ".written" EXCLUDE)
install(FILES packaging/copyright "${CMAKE_BINARY_DIR}/packaging/changelog.gz" docs/MANUAL.md
        DESTINATION share/doc/qorb COMPONENT product)
# The pictures only: a regenerated folder may also hold qorb-curves' tables, which the manual carries.
install(DIRECTORY docs/pictures DESTINATION share/doc/qorb COMPONENT product FILES_MATCHING PATTERN "*.png")
install(FILES ${_qorb_man_pages} DESTINATION share/man/man1 COMPONENT product)

# Only in the tarball: the scripts that install it for one user.
install(PROGRAMS packaging/install.sh packaging/uninstall.sh DESTINATION . COMPONENT user_installer)

set(CPACK_PACKAGE_NAME "qorb")
set(CPACK_PACKAGE_VENDOR "7RQ2")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "7RQ2 <support@7rq2.audio>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://7rq2.audio")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-band multiband saturation and distortion plug-in")
set(CPACK_PACKAGE_DESCRIPTION
"QORB splits audio into bass, low mid, high mid and treble and shapes each band
with one of twenty saturation characters, from gentle tape and tube warmth to
rectifiers, limiters and bit crushers, with its own drive and mix. An automatic
gain compensation keeps the level steady, and oversampling runs from 1x to 16x.

This package holds the VST3 and LV2 plug-ins, a standalone application, the
command-line renderers qorb-render and qorb-lv2-render, 33 factory presets and
the manual.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # qorb_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

set(CPACK_GENERATOR "DEB;TGZ")
# Which components and folders each kind of package holds: cmake/PackageKinds.cmake.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/PackageKinds.cmake")
include(CPack)
