# One switch for the sanitizer builds used by CI: 'address' adds UBSan too.
if(QORB_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(QORB_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT QORB_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QORB_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzz targets need clang's libFuzzer; the code they reach gets its coverage hooks. That is our
# code and the framework's patched plug-in clients, the doors hosts come through; the rest of the
# framework is left without them (qorb_framework_sanitizer_options): its hooks guided no fuzzer
# and made every sanitizer test that draws or renders slower.
option(QORB_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(QORB_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QORB_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The framework's module units in the sanitizer builds. But for the plug-in clients, none gets
# coverage hooks (see above). Those the tests spend little time in are compiled unoptimised: they
# stay instrumented, and at a quarter of the compile time. The core (strings, containers), the
# renderer, the audio buffers and the DSP helpers, where the tests do spend theirs, stay
# optimised. Called once every module is known and patched, before any unit moves between targets.
set(QORB_SANITIZER_OPTIMISED_MODULES juce_core juce_graphics juce_audio_basics juce_dsp)
function(qorb_framework_sanitizer_options)
    if(NOT QORB_SANITIZE AND NOT QORB_FUZZ)
        return()
    endif()
    get_property(modules GLOBAL PROPERTY _juce_module_names)
    foreach(module IN LISTS modules)
        if(module STREQUAL "juce_audio_plugin_client")
            continue()
        endif()
        get_target_property(sources ${module} INTERFACE_SOURCES)
        if(NOT sources)
            continue()
        endif()
        list(FILTER sources INCLUDE REGEX "\\.(c|cpp|mm)$")
        if(QORB_FUZZ)
            set_property(SOURCE ${sources} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
        endif()
        if(QORB_SANITIZE AND NOT module IN_LIST QORB_SANITIZER_OPTIMISED_MODULES)
            set_property(SOURCE ${sources} APPEND PROPERTY COMPILE_OPTIONS -O0)
        endif()
    endforeach()
endfunction()
