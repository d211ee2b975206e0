# The product's sources, in the layers the plug-in is built from.
set(_qorb_source ${CMAKE_CURRENT_SOURCE_DIR}/source)

# The engine: the DSP and the module layer. No editor, no widget, no plug-in hosting.
set(QORB_ENGINE_SOURCES
    ${_qorb_source}/modules/ParameterManager.cpp
    ${_qorb_source}/modules/ValueTexts.cpp
    ${_qorb_source}/modules/XmlCheck.cpp
    ${_qorb_source}/modules/KVPluginProcessor.cpp
    ${_qorb_source}/dsp/QORBSaturation.cpp
    ${_qorb_source}/dsp/ShaperKernels.cpp
    ${_qorb_source}/dsp/QORBProcessorSample.cpp
    ${_qorb_source}/dsp/BrumeProcessor.cpp
    ${_qorb_source}/dsp/AnalogEnvelopeFollower.cpp
    ${_qorb_source}/dsp/FirOversampler.cpp
    ${_qorb_source}/dsp/AnalogOversampler.cpp
    ${_qorb_source}/dsp/DryLine.cpp)

# The shell on top of it: the host-facing processor, its state, the editor and the GUI toolkit
# (with the module layer's settings panel, which is widgets).
set(QORB_SHELL_SOURCES
    ${_qorb_source}/plugin/PluginProcessor.cpp
    ${_qorb_source}/plugin/PluginEditor.cpp
    ${_qorb_source}/plugin/EmbeddedDocuments.cpp
    ${_qorb_source}/plugin/StateBlob.cpp
    ${_qorb_source}/modules/ParameterList.cpp
    ${_qorb_source}/editor/PluginGUIHolder.cpp
    ${_qorb_source}/editor/Presets.cpp
    ${_qorb_source}/editor/PluginHeader.cpp
    ${_qorb_source}/editor/CrossOverSlider.cpp
    ${_qorb_source}/editor/Tooltips.cpp
    ${_qorb_source}/gui/Resources.cpp
    ${_qorb_source}/gui/AnalyserComponent.cpp
    ${_qorb_source}/gui/Meters.cpp
    ${_qorb_source}/gui/Knob.cpp
    ${_qorb_source}/gui/Buttons.cpp
    ${_qorb_source}/gui/ComboBoxes.cpp
    ${_qorb_source}/gui/ComponentManager.cpp
    ${_qorb_source}/gui/Theme7rq2.cpp)

# The documents are stored as raw-string literals beside the other resources.
set_source_files_properties(${_qorb_source}/plugin/EmbeddedDocuments.cpp
    PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/resources
               OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/Parameters.xml;${CMAKE_CURRENT_SOURCE_DIR}/resources/GUI.xml")

# The shaper kernels are built once per instruction set and chosen at run time. No contraction
# into fused multiply-adds: each lane rounds like the per-sample shaper. SSSE3-only processors
# take the portable set.
set_source_files_properties(${_qorb_source}/dsp/ShaperKernels.cpp
    PROPERTIES COMPILE_OPTIONS "-ffp-contract=off"
               COMPILE_DEFINITIONS "HWY_DISABLED_TARGETS=HWY_SSSE3"
               # Compiled with other options than the layer's precompiled headers, and needs none.
               SKIP_PRECOMPILE_HEADERS ON)
# With the pointer-overflow check beside AddressSanitizer the kernels took 100 s to compile (5 s
# without it; either alone is quick). Their pointers only step through buffers AddressSanitizer
# guards, and every other check stays.
if(QORB_SANITIZE STREQUAL "address")
    set_property(SOURCE ${_qorb_source}/dsp/ShaperKernels.cpp APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
endif()
