# The framework's sources QORB compiles changed. Each change is a unified diff in cmake/patches/
# with its reasons at the top. At configure time the original is copied into the build tree (its
# CRLF line endings made plain: Debian ships the framework so) and the diff is applied to the copy
# with `patch`: a dry run first, then for real, each time with no fuzz and no offset, so every
# hunk applies once, exactly at the lines its context names, or the configure step stops and says
# which hunk failed. The targets that compiled the original unit then compile the patched one; a
# unit that is in no target's sources stops the configure step too, so a patch can never be
# silently left out. tests/build/PatchedUnits.cmake checks the compile commands against this.

include(${CMAKE_CURRENT_LIST_DIR}/ApplyPatch.cmake)

set(QORB_PATCH_DIR "${CMAKE_CURRENT_LIST_DIR}/patches")
set(QORB_PATCHED_DIR "${CMAKE_BINARY_DIR}/patched")

# Every target in `targets` (the ones that exist) that lists `original_unit` among its interface
# sources compiles `patched_unit` instead; the configure step stops unless at least one did.
function(qorb_compile_patched_unit original_unit patched_unit)
    set(replaced 0)
    foreach(target IN LISTS ARGN)
        if(NOT TARGET ${target})
            continue()
        endif()
        get_target_property(sources ${target} INTERFACE_SOURCES)
        if(NOT sources)
            continue()
        endif()
        list(FIND sources "${original_unit}" found)
        if(found EQUAL -1)
            continue()
        endif()
        list(TRANSFORM sources REPLACE "^${original_unit}$" "${patched_unit}")
        set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
        math(EXPR replaced "${replaced} + 1")
    endforeach()
    if(replaced EQUAL 0)
        message(FATAL_ERROR "No target compiles ${original_unit}: the patched ${patched_unit} would not be used.")
    endif()
    set_property(GLOBAL APPEND PROPERTY QORB_PATCHED_UNITS "${original_unit}|${patched_unit}")
endfunction()

# The plug-in clients: each format's unit includes the client from its own folder, so the patched
# client goes into a copy of that layout, beside a unit that includes it.
get_target_property(_qorb_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_qorb_client_dir "${_qorb_modules}/juce_audio_plugin_client")
set(_qorb_client_targets)
foreach(_qorb_kind VST3 Standalone LV2 Unity VST AAX ARA)
    list(APPEND _qorb_client_targets juce_audio_plugin_client_${_qorb_kind})
endforeach()

foreach(_qorb_client VST3/juce_VST3_Wrapper LV2/juce_LV2_Client)
    get_filename_component(_qorb_format "${_qorb_client}" DIRECTORY)
    get_filename_component(_qorb_name "${_qorb_client}" NAME)
    qorb_apply_framework_patch("${_qorb_client_dir}/${_qorb_client}.cpp" "${QORB_PATCH_DIR}/${_qorb_name}.patch"
                               "${QORB_PATCHED_DIR}/juce_audio_plugin_client/${_qorb_client}.cpp")
    set(_qorb_unit "${QORB_PATCHED_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_${_qorb_format}.cpp")
    file(CONFIGURE OUTPUT "${_qorb_unit}"
         CONTENT "// The framework's ${_qorb_format} client with QORB's patch (cmake/patches/${_qorb_name}.patch).\n#include \"${_qorb_client}.cpp\"\n")
    qorb_compile_patched_unit("${_qorb_client_dir}/juce_audio_plugin_client_${_qorb_format}.cpp" "${_qorb_unit}"
                              ${_qorb_client_targets})
endforeach()
# The wrapper copy's relative includes ("../utility/...") reach back into the original folder.
foreach(_qorb_target IN LISTS _qorb_client_targets)
    if(TARGET ${_qorb_target})
        target_include_directories(${_qorb_target} INTERFACE "${_qorb_client_dir}/VST3")
    endif()
endforeach()

# The graphics module without a JPEG decoder.
get_target_property(_qorb_graphics_modules juce::juce_graphics INTERFACE_JUCE_MODULE_PATH)
set(_qorb_graphics_dir "${_qorb_graphics_modules}/juce_graphics")
set(_qorb_graphics_copy "${QORB_PATCHED_DIR}/juce_graphics/juce_graphics.cpp")
qorb_apply_framework_patch("${_qorb_graphics_dir}/juce_graphics.cpp" "${QORB_PATCH_DIR}/juce_graphics.patch"
                           "${_qorb_graphics_copy}")
configure_file("${QORB_PATCH_DIR}/NoJpegLoader.cpp" "${QORB_PATCHED_DIR}/juce_graphics/NoJpegLoader.cpp" COPYONLY)
# The module's own relative includes ("colour/...", "juce_graphics.h") resolve in its folder.
set_source_files_properties("${_qorb_graphics_copy}" PROPERTIES INCLUDE_DIRECTORIES "${_qorb_graphics_dir}")
qorb_compile_patched_unit("${_qorb_graphics_dir}/juce_graphics.cpp" "${_qorb_graphics_copy}" juce_graphics)

# The events module whose Linux message handler returns to the loop that called it (a host's).
# The unit is copied as it is: its "native/juce_linux_Messaging.cpp" is then found beside the
# copy, every other include in the module's folder.
get_target_property(_qorb_events_modules juce::juce_events INTERFACE_JUCE_MODULE_PATH)
set(_qorb_events_dir "${_qorb_events_modules}/juce_events")
set(_qorb_events_copy "${QORB_PATCHED_DIR}/juce_events/juce_events.cpp")
qorb_apply_framework_patch("${_qorb_events_dir}/native/juce_linux_Messaging.cpp" "${QORB_PATCH_DIR}/juce_linux_Messaging.patch"
                           "${QORB_PATCHED_DIR}/juce_events/native/juce_linux_Messaging.cpp")
configure_file("${_qorb_events_dir}/juce_events.cpp" "${_qorb_events_copy}" COPYONLY)
set_source_files_properties("${_qorb_events_copy}" PROPERTIES INCLUDE_DIRECTORIES "${_qorb_events_dir}")
qorb_compile_patched_unit("${_qorb_events_dir}/juce_events.cpp" "${_qorb_events_copy}" juce_events)

# The pairs (original unit, patched unit), for the test that reads the compile commands.
get_property(_qorb_units GLOBAL PROPERTY QORB_PATCHED_UNITS)
string(REPLACE ";" "\n" _qorb_units "${_qorb_units}")
file(CONFIGURE OUTPUT "${QORB_PATCHED_DIR}/units.txt" CONTENT "${_qorb_units}\n")
