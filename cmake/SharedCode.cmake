# The layers the plug-in and its tools are built from:
#
#   qorb_engine     the DSP and the module layer (source/dsp, source/modules): no editor, no widgets,
#                   no plug-in hosting
#   qorb_shell      the host-facing processor, its state, the editor and the GUI toolkit
#   QORB            the plug-in's shared code: both layers and the framework, built without
#                   plug-in hosting or modal loops; the VST3, LV2 and Standalone wrappers link it
#   qorb_workbench  both layers again with the framework built for the tools and tests: VST3 and
#                   LV2 hosting (with lilv) to load the built bundles, and a message loop to pump
#
# The layers are compiled once, with the plug-in's own definitions, and their objects go into
# QORB and the workbench alike; so do the framework's modules but for the audio processors, which
# are compiled once for each of the two (without and with hosting).

# Our own code (the product, the tools, the tests, the benchmarks) builds without a single warning:
# the framework's recommended warnings, as errors. The framework's own units keep their defaults.
function(qorb_strict_warnings target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
    target_compile_options(${target} PRIVATE -Werror)
endfunction()

# The framework headers and definitions the plug-in's shared code is compiled with: what a
# target sees when it includes product or framework headers without compiling the framework.
# The plug-in-only definitions stay out unless PLUGIN_DEFINITIONS is given.
function(qorb_use_framework_headers target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "PLUGIN_DEFINITIONS" "" "")
    target_include_directories(${target} PRIVATE
        $<TARGET_GENEX_EVAL:QORB,$<TARGET_PROPERTY:QORB,INCLUDE_DIRECTORIES>>)
    if(arg_PLUGIN_DEFINITIONS)
        target_compile_definitions(${target} PRIVATE
            $<TARGET_GENEX_EVAL:QORB,$<TARGET_PROPERTY:QORB,COMPILE_DEFINITIONS>>)
    else()
        target_compile_definitions(${target} PRIVATE
            $<FILTER:$<TARGET_GENEX_EVAL:QORB,$<TARGET_PROPERTY:QORB,COMPILE_DEFINITIONS>>,EXCLUDE,JucePlugin_Build_|JUCE_SHARED_CODE|JUCE_STANDALONE_APPLICATION>)
    endif()
endfunction()

add_library(qorb_engine OBJECT ${QORB_ENGINE_SOURCES})
add_library(qorb_shell OBJECT ${QORB_SHELL_SOURCES})
foreach(_qorb_layer qorb_engine qorb_shell)
    qorb_use_framework_headers(${_qorb_layer} PLUGIN_DEFINITIONS)
    target_include_directories(${_qorb_layer} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/source)
    target_link_libraries(${_qorb_layer} PRIVATE
        QorbBinaryData
        PkgConfig::QORB_EXPAT
        juce::juce_recommended_config_flags)
    qorb_strict_warnings(${_qorb_layer})
    # As the plug-in's shared code itself is compiled: nothing exported that a host could clash with.
    set_target_properties(${_qorb_layer} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endforeach()
target_link_libraries(qorb_shell PRIVATE QorbFontData QorbLogoData QorbLicenceData)

# The framework's headers, precompiled once per set of flags: every unit of ours includes them,
# and parsing them was most of each unit's compile time. The layers share one; the tools, tests
# and benchmarks another (their definitions differ: plug-in hosting, modal loops). A unit that
# cannot use its set's precompiled header is an error (-Winvalid-pch), not a silent slow compile.
set(QORB_PRECOMPILED_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_dsp/juce_dsp.h>)
target_precompile_headers(qorb_engine PRIVATE ${QORB_PRECOMPILED_HEADERS})
target_precompile_headers(qorb_shell REUSE_FROM qorb_engine)
foreach(_qorb_layer qorb_engine qorb_shell)
    target_compile_options(${_qorb_layer} PRIVATE -Winvalid-pch)
endforeach()
# The modules drop what nothing calls (see the wrappers' --gc-sections).
foreach(_qorb_target QORB qorb_engine qorb_shell)
    target_compile_options(${_qorb_target} PRIVATE -ffunction-sections -fdata-sections)
endforeach()
target_link_libraries(QORB PRIVATE qorb_engine qorb_shell)

# The framework's modules whose units read none of the definitions that set the plug-in and the
# workbench apart (which formats the plug-in is built as, plug-in hosting) are compiled once, as
# the plug-in compiles them, and their objects go into both: only the audio processors, which
# hold the hosting, are compiled twice. (Neither permits modal loops: the workbench runs its
# message loop with qorbworkbench::runMessageLoop.)
set(QORB_SHARED_FRAMEWORK_MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_utils juce_dsp)
add_library(qorb_framework_shared OBJECT)
foreach(_qorb_module IN LISTS QORB_SHARED_FRAMEWORK_MODULES)
    get_target_property(_qorb_sources ${_qorb_module} INTERFACE_SOURCES)
    if(NOT _qorb_sources)
        message(FATAL_ERROR "The framework module ${_qorb_module} lists no units to compile once")
    endif()
    target_sources(qorb_framework_shared PRIVATE ${_qorb_sources})
    set_property(TARGET ${_qorb_module} PROPERTY INTERFACE_SOURCES "")
endforeach()
qorb_use_framework_headers(qorb_framework_shared)
target_link_libraries(qorb_framework_shared PRIVATE juce::juce_recommended_config_flags)
target_compile_options(qorb_framework_shared PRIVATE -ffunction-sections -fdata-sections)
set_target_properties(qorb_framework_shared PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(QORB PRIVATE qorb_framework_shared)

add_library(qorb_workbench STATIC ${PROJECT_SOURCE_DIR}/tools/lib/workbench/MessageLoop.cpp)
qorb_use_framework_headers(qorb_workbench)
target_include_directories(qorb_workbench PUBLIC ${PROJECT_SOURCE_DIR}/tools/lib/workbench)
target_link_libraries(qorb_workbench
    PRIVATE
        qorb_engine
        qorb_shell
        qorb_framework_shared
        ${QORB_FRAMEWORK_MODULES}
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        ${QORB_PRODUCT_LIBRARIES})
target_compile_definitions(qorb_workbench
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1)

# The precompiled headers of everything that links the workbench, made by targets of their own
# with exactly the flags those targets compile with: one for libraries (position-independent
# code), one for executables (position-independent executables): a header precompiled for one
# is refused by the other.
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/pch/WorkbenchHeaders.cpp"
     CONTENT "// The unit that makes the workbench's precompiled headers (cmake/SharedCode.cmake).\nint main() { return 0; }\n")
add_library(qorb_workbench_headers OBJECT "${CMAKE_CURRENT_BINARY_DIR}/pch/WorkbenchHeaders.cpp")
add_executable(qorb_workbench_headers_exe "${CMAKE_CURRENT_BINARY_DIR}/pch/WorkbenchHeaders.cpp")
foreach(_qorb_target qorb_workbench_headers qorb_workbench_headers_exe)
    target_link_libraries(${_qorb_target} PRIVATE qorb_workbench)
    qorb_use_framework_headers(${_qorb_target})
    qorb_strict_warnings(${_qorb_target})
    target_precompile_headers(${_qorb_target} PRIVATE ${QORB_PRECOMPILED_HEADERS})
endforeach()

# Every tool, test and benchmark that runs the product in-process or loads the built plug-ins.
function(qorb_link_workbench target)
    target_link_libraries(${target} PRIVATE qorb_workbench)
    qorb_use_framework_headers(${target})
    qorb_strict_warnings(${target})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_precompile_headers(${target} REUSE_FROM qorb_workbench_headers_exe)
    else()
        target_precompile_headers(${target} REUSE_FROM qorb_workbench_headers)
    endif()
    target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()
