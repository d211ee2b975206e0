# JUCE 7.0.5's VST3 wrapper reads a private-data size from the end of every state a host hands
# over and trusts it: a damaged size makes it read through a wild pointer, or hand the plug-in a
# length beyond the host's buffer, before the plug-in's own state check runs. Here the wrapper is
# copied into the build tree with a guard that refuses such a state, and the plug-in formats
# compile the copy. A framework whose wrapper no longer has the patched lines stops the configure
# step, so an update cannot silently drop the guard.

qorb_read_client_source ("VST3/juce_VST3_Wrapper.cpp" "state guard" _qorb_wrapper_text)
set(_qorb_client_dir "${QORB_CLIENT_DIR}")
set(_qorb_wrapper_source "${_qorb_client_dir}/VST3/juce_VST3_Wrapper.cpp")

set(_qorb_needle
"                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);")

set(_qorb_guard
"                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // QORB: the state ends in [zero int64][private data][its size][identifier]. A size
                // that does not fit in front of it, or that does not land on the zero separator,
                // is damage: the whole state is refused rather than read out of bounds.
                {
                    const auto trailer = (uint64) jucePrivDataIdentifierSize + 2 * sizeof (uint64);
                    if (size < trailer || privateDataSize > size - trailer)
                        return;
                    uint64 separator = 1;
                    std::memcpy (&separator, buffer + (size_t) (size - trailer - privateDataSize), sizeof (uint64));
                    if (separator != 0)
                        return;
                }

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);")

# A host may also send a parameter value that is not a number (NaN or an infinity): the clamp to
# 0 .. 1 lets it through, and a parameter holding it silences the audio until it is set again.
# Such a value is dropped where it enters, from the controller and from the audio thread's
# queues alike, so the parameter and the host's view of it keep the last finite value.
set(_qorb_finite_needle_1
"static void setValueAndNotifyIfChanged (AudioProcessorParameter& param, float newValue)
{
")
set(_qorb_finite_needle_2
"        bool setNormalized (Vst::ParamValue v) override
        {
")

qorb_require_patch_lines ("${_qorb_wrapper_text}" "${_qorb_wrapper_source}" "state guard"
                          _qorb_needle _qorb_finite_needle_1 _qorb_finite_needle_2)
string(REPLACE "${_qorb_needle}" "${_qorb_guard}" _qorb_wrapper_text "${_qorb_wrapper_text}")
string(REPLACE "${_qorb_finite_needle_1}" "${_qorb_finite_needle_1}    if (! std::isfinite (newValue)) // QORB: a value that is not a number is dropped
        return;
" _qorb_wrapper_text "${_qorb_wrapper_text}")
string(REPLACE "${_qorb_finite_needle_2}" "${_qorb_finite_needle_2}            if (! std::isfinite (v)) // QORB: a value that is not a number is dropped
                return false;
" _qorb_wrapper_text "${_qorb_wrapper_text}")

qorb_use_patched_client ("${_qorb_client_dir}/juce_audio_plugin_client_VST3.cpp" "VST3/juce_VST3_Wrapper.cpp" "${_qorb_wrapper_text}"
                         "The framework's VST3 client with the state and value guards (cmake/PatchVst3Wrapper.cmake).")
# The copy keeps the wrapper's relative includes working through the original folder.
foreach(_qorb_kind VST3 Standalone LV2 Unity VST AAX ARA)
    if(TARGET juce_audio_plugin_client_${_qorb_kind})
        target_include_directories(juce_audio_plugin_client_${_qorb_kind} INTERFACE "${_qorb_client_dir}/VST3")
    endif()
endforeach()
