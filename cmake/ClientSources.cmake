# Helpers for building patched copies of the framework's plug-in clients into the plug-in formats.

# Reads the client source `inner` (e.g. "LV2/x.cpp") into `text_var` and sets
# QORB_CLIENT_DIR to the client module's folder; stops the configure step when the framework has
# no such file, and configures again when it changes.
function(qorb_read_client_source inner what text_var)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client_dir "${modules}/juce_audio_plugin_client")
    set(source "${client_dir}/${inner}")
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "${inner} not found at ${source}: the ${what} cannot be applied")
    endif()
    file(READ "${source}" text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    set(${text_var} "${text}" PARENT_SCOPE)
    set(QORB_CLIENT_DIR "${client_dir}" PARENT_SCOPE)
endfunction()

# Stops the configure step unless `text` holds the text of every variable named after `what`: a
# framework whose source no longer has the patched lines must not silently lose the patch. (The
# needles are passed by name: source lines hold semicolons, which an argument list would split.)
function(qorb_require_patch_lines text source what)
    foreach(needle_variable IN LISTS ARGN)
        string(FIND "${text}" "${${needle_variable}}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "The framework source ${source} no longer has the lines the ${what} patches; "
                                "review the patch before building.")
        endif()
    endforeach()
endfunction()

# Writes `text` as the patched copy of `original_unit`'s included file `inner` (e.g. "LV2/x.cpp")
# beside a unit that includes it, and points every client target that compiled `original_unit`
# at that unit.
function(qorb_use_patched_client original_unit inner text comment)
    set(patched_dir "${CMAKE_BINARY_DIR}/patched/juce_audio_plugin_client")
    get_filename_component(unit_name "${original_unit}" NAME)
    get_filename_component(inner_dir "${inner}" DIRECTORY)
    file(MAKE_DIRECTORY "${patched_dir}/${inner_dir}")
    file(CONFIGURE OUTPUT "${patched_dir}/${inner}" CONTENT "${text}" @ONLY)
    file(CONFIGURE OUTPUT "${patched_dir}/${unit_name}" CONTENT "// ${comment}\n#include \"${inner}\"\n" @ONLY)

    foreach(kind VST3 Standalone LV2 Unity VST AAX ARA)
        set(target juce_audio_plugin_client_${kind})
        if(NOT TARGET ${target})
            continue()
        endif()
        get_target_property(sources ${target} INTERFACE_SOURCES)
        if(sources)
            list(TRANSFORM sources REPLACE "^${original_unit}$" "${patched_dir}/${unit_name}")
            set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
        endif()
    endforeach()
endfunction()
