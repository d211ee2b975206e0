# The factory bank where hosts' preset browsers look, written from the same ".preset" files the
# packages install (qorb-host-presets): LV2 presets inside the bundle, listed by its manifest,
# and VST3 preset files in the VST3 convention's vendor/product folders.
set(QORB_HOST_PRESETS "${CMAKE_BINARY_DIR}/host-presets")
add_custom_command(OUTPUT "${QORB_HOST_PRESETS}/lv2/presets.ttl" "${QORB_HOST_PRESETS}/lv2/manifest-presets.ttl"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${QORB_HOST_PRESETS}"
    COMMAND qorb-host-presets "${QORB_FACTORY_PRESETS}" "${QORB_HOST_PRESETS}/lv2" "${QORB_HOST_PRESETS}/vst3" > /dev/null
    DEPENDS qorb-host-presets "${QORB_FACTORY_PRESETS}/.written"
    COMMENT "Writing the factory presets for hosts")
add_custom_target(qorb_host_presets ALL DEPENDS "${QORB_HOST_PRESETS}/lv2/presets.ttl")

# The framework writes the bundle's manifest each time the module links; the presets are added
# to it right after, and a changed bank links the module again.
add_dependencies(QORB_LV2 qorb_host_presets)
set_property(TARGET QORB_LV2 APPEND PROPERTY LINK_DEPENDS "${QORB_HOST_PRESETS}/lv2/presets.ttl")
get_target_property(_qorb_lv2_bundle_dir QORB_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
add_custom_command(TARGET QORB_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${_qorb_lv2_bundle_dir} -DPRESETS=${QORB_HOST_PRESETS}/lv2
            -P "${PROJECT_SOURCE_DIR}/cmake/AddLv2Presets.cmake"
    VERBATIM)

install(DIRECTORY "${QORB_HOST_PRESETS}/vst3/" DESTINATION share/vst3/presets COMPONENT product)
