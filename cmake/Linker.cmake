# Executables link with mold when it is installed: every test, tool and benchmark links the whole
# framework, and the default linker spent seconds on each. The plug-in modules keep the system's
# default linker (they are what users load; their link is two of many).
find_program(QORB_MOLD mold)
if(QORB_MOLD)
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -fuse-ld=mold")
endif()
