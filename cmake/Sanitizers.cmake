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
# framework is left without them (qorb_framework_without_coverage): its hooks guided no fuzzer
# and made every sanitizer test that draws or renders slower.
option(QORB_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(QORB_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QORB_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The framework's module units, but for the plug-in clients, compiled without coverage hooks.
# Called once every module is known and patched, before any unit is moved between targets.
function(qorb_framework_without_coverage)
    if(NOT QORB_FUZZ)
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
        set_property(SOURCE ${sources} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
    endforeach()
endfunction()
