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

# A host may send a block longer than the maximum it announced in setupProcessing; the wrapper
# copies the host's channels into buffers of the announced size before the plug-in can split
# the block, so a longer one wrote past them (heap damage). Such a block now goes through in
# pieces of the announced size, each a view into the host's own channels.
set(_qorb_pieces_call_needle
"            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);")
set(_qorb_pieces_call
"            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudioInPieces<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudioInPieces<double> (data);")
set(_qorb_pieces_needle
"    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {")
set(_qorb_pieces
"    // QORB: a block longer than the announced maximum, in pieces of that size. The pointers are
    // kept on the stack: nothing is allocated on the audio thread, and a layout too large for
    // them is not processed at all rather than written out of bounds.
    template <typename FloatType>
    void processAudioInPieces (Vst::ProcessData& data)
    {
        const auto limit = (int32) processSetup.maxSamplesPerBlock;
        if (data.numSamples < 0)
            return;
        if (limit <= 0 || data.numSamples <= limit)
        {
            processAudio<FloatType> (data);
            return;
        }

        constexpr int32 maxBuses = 16;
        constexpr size_t maxPointers = 256;
        if (data.numInputs > maxBuses || data.numOutputs > maxBuses || data.numInputs < 0 || data.numOutputs < 0)
            return;

        Vst::AudioBusBuffers inputs[maxBuses], outputs[maxBuses];
        FloatType* pointers[maxPointers];

        for (int32 offset = 0; offset < data.numSamples; offset += limit)
        {
            size_t used = 0;
            const auto shift = [&] (const Vst::AudioBusBuffers* from, Vst::AudioBusBuffers* to, int32 count)
            {
                for (int32 b = 0; b < count; ++b)
                {
                    to[b] = from[b];
                    auto*& channels = getAudioBusPointer (detail::Tag<FloatType>{}, to[b]);
                    if (channels == nullptr || from[b].numChannels <= 0)
                        continue;
                    if (used + (size_t) from[b].numChannels > maxPointers)
                        return false;
                    for (int32 c = 0; c < from[b].numChannels; ++c)
                        pointers[used + (size_t) c] = channels[c] != nullptr ? channels[c] + offset : nullptr;
                    channels = pointers + used;
                    used += (size_t) from[b].numChannels;
                }
                return true;
            };

            auto piece = data;
            piece.numSamples = jmin (limit, data.numSamples - offset);
            if (data.inputs != nullptr && ! shift (data.inputs, inputs, data.numInputs))
                return;
            if (data.outputs != nullptr && ! shift (data.outputs, outputs, data.numOutputs))
                return;
            piece.inputs = data.inputs != nullptr ? inputs : nullptr;
            piece.outputs = data.outputs != nullptr ? outputs : nullptr;
            processAudio<FloatType> (piece);
        }
    }

    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {")

# The wrapper gives a discrete parameter its step count but never marks it as a list, so hosts
# that read the flag offer a selector (a mode, the oversampling, the hardness) as a fader and
# draw its automation as a ramp through the values in between. A discrete parameter with more
# than two values is now a list of its value texts; a two-valued one stays a toggle (one step).
set(_qorb_list_needle
"            if (isBypassParameter)
                info.flags |= Vst::ParameterInfo::kIsBypass;
")
set(_qorb_list
"${_qorb_list_needle}
            // QORB: a selector is offered as the list of its values.
            if (param.isDiscrete() && ! param.isBoolean() && info.stepCount > 1)
                info.flags |= Vst::ParameterInfo::kIsList;
")

qorb_require_patch_lines ("${_qorb_wrapper_text}" "${_qorb_wrapper_source}" "state guard"
                          _qorb_needle _qorb_finite_needle_1 _qorb_finite_needle_2
                          _qorb_pieces_call_needle _qorb_pieces_needle _qorb_list_needle)
string(REPLACE "${_qorb_pieces_call_needle}" "${_qorb_pieces_call}" _qorb_wrapper_text "${_qorb_wrapper_text}")
string(REPLACE "${_qorb_pieces_needle}" "${_qorb_pieces}" _qorb_wrapper_text "${_qorb_wrapper_text}")
string(REPLACE "${_qorb_needle}" "${_qorb_guard}" _qorb_wrapper_text "${_qorb_wrapper_text}")
string(REPLACE "${_qorb_list_needle}" "${_qorb_list}" _qorb_wrapper_text "${_qorb_wrapper_text}")
string(REPLACE "${_qorb_finite_needle_1}" "${_qorb_finite_needle_1}    if (! std::isfinite (newValue)) // QORB: a value that is not a number is dropped
        return;
" _qorb_wrapper_text "${_qorb_wrapper_text}")
string(REPLACE "${_qorb_finite_needle_2}" "${_qorb_finite_needle_2}            if (! std::isfinite (v)) // QORB: a value that is not a number is dropped
                return false;
" _qorb_wrapper_text "${_qorb_wrapper_text}")

qorb_use_patched_client ("${_qorb_client_dir}/juce_audio_plugin_client_VST3.cpp" "VST3/juce_VST3_Wrapper.cpp" "${_qorb_wrapper_text}"
                         "The framework's VST3 client with the state and value guards, long blocks split and selectors as lists (cmake/PatchVst3Wrapper.cmake).")
# The copy keeps the wrapper's relative includes working through the original folder.
foreach(_qorb_kind VST3 Standalone LV2 Unity VST AAX ARA)
    if(TARGET juce_audio_plugin_client_${_qorb_kind})
        target_include_directories(juce_audio_plugin_client_${_qorb_kind} INTERFACE "${_qorb_client_dir}/VST3")
    endif()
endforeach()
