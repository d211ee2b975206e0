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

# Fuzz targets need clang's libFuzzer; everything else in the build gets its coverage hooks.
option(QORB_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(QORB_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QORB_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
