# JUCE 7.0.5's LV2 client describes a stepped parameter with labelled scale points whose values
# are normalised (0, 1/19, 2/19 ... for a 20-step selector), while the parameter's minimum,
# maximum and every value a host sends are in the parameter's own units (0 .. 19). A host that
# offers the labels as a list would send 0.0526 for the second entry, which selects the first.
# The client is copied into the build tree with the scale points written in the parameter's own
# units; a framework whose client no longer has the patched line stops the configure step.

qorb_read_client_source ("LV2/juce_LV2_Client.cpp" "scale-point fix" _qorb_lv2_text)
set(_qorb_lv2_client "${QORB_CLIENT_DIR}/LV2/juce_LV2_Client.cpp")

set(_qorb_lv2_needle [=["\t\trdf:value " << value << " ;\n"]=])
set(_qorb_lv2_fixed [=["\t\trdf:value " << (rangedParam != nullptr ? rangedParam->convertFrom0to1 (value) : value) << " ;\n"]=])

set(_qorb_lv2_scope_needle "            const auto numSteps = param.getNumSteps();\n")
# A patch:Set whose value is not a number (NaN or an infinity) would pass the clamp to the range
# and silence the audio until the parameter is set again: it is dropped, and the parameter keeps
# its last finite value.
set(_qorb_lv2_finite_needle "            if (scaledValue != param->getValue())\n")

qorb_require_patch_lines ("${_qorb_lv2_text}" "${_qorb_lv2_client}" "scale-point fix"
                          _qorb_lv2_needle _qorb_lv2_scope_needle _qorb_lv2_finite_needle)
string(REPLACE "${_qorb_lv2_finite_needle}" "            if (std::isfinite (value) && scaledValue != param->getValue()) // QORB: NaN and infinities are dropped\n"
               _qorb_lv2_text "${_qorb_lv2_text}")
string(REPLACE "${_qorb_lv2_needle}" "${_qorb_lv2_fixed}" _qorb_lv2_text "${_qorb_lv2_text}")
string(REPLACE "${_qorb_lv2_scope_needle}"
               "${_qorb_lv2_scope_needle}            const auto* rangedParam = dynamic_cast<const RangedAudioParameter*> (&param);\n"
               _qorb_lv2_text "${_qorb_lv2_text}")

# A host that offers a block length or sample rate no audio can have (a maximum block length of
# -5, a rate of 0) made the client prepare for it and the process abort: such an instantiation is
# refused, as hosts expect of a plug-in that cannot run with what they offer.
set(_qorb_lv2_options_needle
"            if (! blockSize.hasValue())
            {
                // The host doesn't specify a maximum block size
                jassertfalse;
                return nullptr;
            }
")
qorb_require_patch_lines ("${_qorb_lv2_text}" "${_qorb_lv2_client}" "option check" _qorb_lv2_options_needle)
string(REPLACE "${_qorb_lv2_options_needle}" "${_qorb_lv2_options_needle}
            // QORB: the same limits as the command-line renderer's.
            if (*blockSize < 1 || *blockSize > 65536 || ! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
                return nullptr;
" _qorb_lv2_text "${_qorb_lv2_text}")

# The edges of an instance's life, as LV2 defines them:
# - activate() must start from a clean state (a transport restart rang on with the old audio,
#   and a state restored before activation played its first moments through the switch fade
#   of an oversampling change): the processor is prepared again, as hosts of other formats do.
# - The latency port followed the processor's latency, which the plug-in updates from its
#   message thread: a headless host read a stale value. It now reads the audio path's own
#   latency (`audioPathLatencyOf`, defined by the plug-in) in the same run().
# - run() grew its buffer keeping the old contents, which allocates whenever a block is longer
#   than the one before; its contents are overwritten anyway, so the buffer sized for the
#   host's maximum block length serves every block up to it without a heap call.
set(_qorb_lv2_activate_needle "    void activate() {}\n")
set(_qorb_lv2_latency_needle "        ports.writeLatency (processor->getLatencySamples());\n")
set(_qorb_lv2_resize_needle "        audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);\n")
set(_qorb_lv2_namespace_needle "namespace juce\n{\nnamespace lv2_client\n{\n")
# - The manifest listed the one program the wrappers publish as a preset "Default" that changes
#   nothing; the factory bank is listed instead (cmake/HostPresets.cmake).
set(_qorb_lv2_programs_needle "        for (auto i = 0, end = proc.getNumPrograms(); i < end; ++i)\n")
# - A parameter whose texts carry a unit (a gain in dB, a drive or mix in %) gets that unit in
#   the description, for hosts that print it beside the value.
set(_qorb_lv2_units_needle "            os << \"\\trdfs:range atom:Float ;\\n\";\n")
qorb_require_patch_lines ("${_qorb_lv2_text}" "${_qorb_lv2_client}" "life-cycle fixes"
                          _qorb_lv2_activate_needle _qorb_lv2_latency_needle _qorb_lv2_resize_needle _qorb_lv2_namespace_needle
                          _qorb_lv2_programs_needle _qorb_lv2_units_needle)
string(REPLACE "${_qorb_lv2_units_needle}"
               "${_qorb_lv2_units_needle}            if (auto* withUnit = dynamic_cast<const RangedAudioParameter*> (&param)) // QORB: the unit of its texts\n            {\n                const auto text = withUnit->getText (withUnit->getDefaultValue(), 1024);\n                if (text.endsWith (\" dB\"))\n                    os << \"\\tunits:unit units:db ;\\n\";\n                else if (text.endsWith (\" %\"))\n                    os << \"\\tunits:unit units:pc ;\\n\";\n            }\n"
               _qorb_lv2_text "${_qorb_lv2_text}")
string(REPLACE "${_qorb_lv2_activate_needle}"
               "    void activate() { prepare (processor->getSampleRate(), processor->getBlockSize()); } // QORB: from a clean state\n"
               _qorb_lv2_text "${_qorb_lv2_text}")
string(REPLACE "${_qorb_lv2_latency_needle}"
               "        ports.writeLatency (audioPathLatencyOf (*processor)); // QORB: the audio's own, this run\n"
               _qorb_lv2_text "${_qorb_lv2_text}")
string(REPLACE "${_qorb_lv2_resize_needle}"
               "        audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), false, false, true); // QORB: no heap call\n"
               _qorb_lv2_text "${_qorb_lv2_text}")
string(REPLACE "${_qorb_lv2_namespace_needle}"
               "/** QORB: the latency of the audio the processor is playing now (defined by the plug-in). */\nint audioPathLatencyOf (juce::AudioProcessor&);\n\n${_qorb_lv2_namespace_needle}"
               _qorb_lv2_text "${_qorb_lv2_text}")
string(REPLACE "${_qorb_lv2_programs_needle}"
               "        for (auto i = 0, end = 0; i < end; ++i) // QORB: no program presets; the factory bank is listed\n"
               _qorb_lv2_text "${_qorb_lv2_text}")

qorb_use_patched_client ("${QORB_CLIENT_DIR}/juce_audio_plugin_client_LV2.cpp" "LV2/juce_LV2_Client.cpp" "${_qorb_lv2_text}"
                         "The framework's LV2 client with scale points in the parameters' own units, non-finite values dropped and its life-cycle fixes (cmake/PatchLv2Client.cmake).")
