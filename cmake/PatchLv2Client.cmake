# JUCE 7.0.5's LV2 client describes a stepped parameter with labelled scale points whose values
# are normalised (0, 1/19, 2/19 ... for a 20-step selector), while the parameter's minimum,
# maximum and every value a host sends are in the parameter's own units (0 .. 19). A host that
# offers the labels as a list would send 0.0526 for the second entry, which selects the first.
# The client is copied into the build tree with the scale points written in the parameter's own
# units; a framework whose client no longer has the patched line stops the configure step.

get_target_property(_qorb_lv2_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_qorb_lv2_client_dir "${_qorb_lv2_modules}/juce_audio_plugin_client")
set(_qorb_lv2_client "${_qorb_lv2_client_dir}/LV2/juce_LV2_Client.cpp")
set(_qorb_lv2_unit "${_qorb_lv2_client_dir}/juce_audio_plugin_client_LV2.cpp")
set(_qorb_lv2_patched_dir "${CMAKE_BINARY_DIR}/patched/juce_audio_plugin_client")

if(NOT EXISTS "${_qorb_lv2_client}")
    message(FATAL_ERROR "LV2 client not found at ${_qorb_lv2_client}: the scale-point fix cannot be applied")
endif()

file(READ "${_qorb_lv2_client}" _qorb_lv2_text)

set(_qorb_lv2_needle [=["\t\trdf:value " << value << " ;\n"]=])
set(_qorb_lv2_fixed [=["\t\trdf:value " << (rangedParam != nullptr ? rangedParam->convertFrom0to1 (value) : value) << " ;\n"]=])

string(FIND "${_qorb_lv2_text}" "${_qorb_lv2_needle}" _qorb_lv2_found)
set(_qorb_lv2_scope_needle "            const auto numSteps = param.getNumSteps();\n")
string(FIND "${_qorb_lv2_text}" "${_qorb_lv2_scope_needle}" _qorb_lv2_scope_found)
if(_qorb_lv2_found EQUAL -1 OR _qorb_lv2_scope_found EQUAL -1)
    message(FATAL_ERROR "The LV2 client of this JUCE no longer has the lines the scale-point fix patches "
                        "(${_qorb_lv2_client}); review the fix before building.")
endif()
string(REPLACE "${_qorb_lv2_needle}" "${_qorb_lv2_fixed}" _qorb_lv2_text "${_qorb_lv2_text}")
string(REPLACE "${_qorb_lv2_scope_needle}"
               "${_qorb_lv2_scope_needle}            const auto* rangedParam = dynamic_cast<const RangedAudioParameter*> (&param);\n"
               _qorb_lv2_text "${_qorb_lv2_text}")

file(MAKE_DIRECTORY "${_qorb_lv2_patched_dir}/LV2")
file(CONFIGURE OUTPUT "${_qorb_lv2_patched_dir}/LV2/juce_LV2_Client.cpp" CONTENT "${_qorb_lv2_text}" @ONLY)
file(CONFIGURE OUTPUT "${_qorb_lv2_patched_dir}/juce_audio_plugin_client_LV2.cpp"
     CONTENT "// The framework's LV2 client with scale points in the parameters' own units (cmake/PatchLv2Client.cmake).\n#include \"LV2/juce_LV2_Client.cpp\"\n" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_qorb_lv2_client}")

include(${CMAKE_CURRENT_LIST_DIR}/ClientSources.cmake)
qorb_replace_client_source("${_qorb_lv2_unit}" "${_qorb_lv2_patched_dir}/juce_audio_plugin_client_LV2.cpp")
