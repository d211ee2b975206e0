# The plug-in's shared-code target QORB is the one static library holding JUCE and the product.
# JUCE links its modules into it privately, so anything else that links it takes over its
# include directories and definitions (minus the plug-in-only ones) through this helper.
function(qorb_link_shared_code target)
    target_link_libraries(${target} PRIVATE QORB)
    target_include_directories(${target} PRIVATE
        $<TARGET_GENEX_EVAL:QORB,$<TARGET_PROPERTY:QORB,INCLUDE_DIRECTORIES>>)
    target_compile_definitions(${target} PRIVATE
        $<FILTER:$<TARGET_GENEX_EVAL:QORB,$<TARGET_PROPERTY:QORB,COMPILE_DEFINITIONS>>,EXCLUDE,JucePlugin_Build_|JUCE_SHARED_CODE>)
endfunction()
