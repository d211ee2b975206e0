# Reuse object files across fresh build directories (JUCE units take minutes on two cores).
find_program(QORB_CCACHE ccache)
if(QORB_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${QORB_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QORB_CCACHE})
endif()
