# Product sources compiled into the shared-code library.
set(QORB_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/source/plugin/PluginProcessor.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/plugin/PluginEditor.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/plugin/EmbeddedDocuments.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/plugin/StateBlob.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/modules/ParameterManager.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/modules/ValueTexts.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/modules/XmlCheck.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/modules/KVPluginProcessor.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/modules/ParameterList.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/editor/PluginGUIHolder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/editor/Presets.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/editor/PluginHeader.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/editor/CrossOverSlider.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/gui/Resources.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/gui/AnalyserComponent.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/gui/Meters.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/gui/Knob.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/gui/Buttons.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/gui/ComboBoxes.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/gui/ComponentManager.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/gui/Theme7rq2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/QORBSaturation.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/ShaperKernels.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/QORBProcessorSample.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/BrumeProcessor.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/AnalogEnvelopeFollower.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/FirOversampler.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/AnalogOversampler.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/DryLine.cpp)

# The documents are stored as raw-string literals beside the other resources.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/source/plugin/EmbeddedDocuments.cpp
    PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/resources
               OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/Parameters.xml;${CMAKE_CURRENT_SOURCE_DIR}/resources/GUI.xml")

# The shaper kernels are built once per instruction set and chosen at run time. No contraction
# into fused multiply-adds: each lane rounds like the per-sample shaper. SSSE3-only processors
# take the portable set.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/ShaperKernels.cpp
    PROPERTIES COMPILE_OPTIONS "-ffp-contract=off"
               COMPILE_DEFINITIONS "HWY_DISABLED_TARGETS=HWY_SSSE3")
