/*
 * Wraps one instance made by the shared module's factory. The ready, active and processing flags
 * record how far its lifecycle got, so teardown undoes only what was done. The constructor caches
 * the extensions and every parameter's info. param() looks names up in that cache, and value, text
 * and valueOfText pass the found id to the params extension. process() runs one block as the audio
 * thread and advances steadyTime; run() cuts a whole signal into such blocks and sends each
 * ParamChange as an event.
 */
#include "ClapPlugin.h"

#include <gtest/gtest.h>

namespace tarnwick::clap_test
{
ClapPlugin::ClapPlugin (ClapHost& h) : host (h)
{
    auto& module = ClapModule::shared();
    if (! module.isLoaded())
    {
        error = module.error();
        return;
    }

    plugin = module.factory->create_plugin (module.factory, host.raw(), pluginId);
    if (plugin == nullptr)
    {
        error = "the factory made no instance of " + std::string (pluginId);
        return;
    }

    // Attached before init, so the host already knows this instance while init runs.
    host.attach (plugin);
    if (! plugin->init (plugin))
    {
        error = "init refused";
        return;
    }

    const auto extension = [this] (const char* id) { return plugin->get_extension (plugin, id); };
    params = static_cast<const clap_plugin_params_t*> (extension (CLAP_EXT_PARAMS));
    audioPorts = static_cast<const clap_plugin_audio_ports_t*> (extension (CLAP_EXT_AUDIO_PORTS));
    latency = static_cast<const clap_plugin_latency_t*> (extension (CLAP_EXT_LATENCY));
    state = static_cast<const clap_plugin_state_t*> (extension (CLAP_EXT_STATE));
    gui = static_cast<const clap_plugin_gui_t*> (extension (CLAP_EXT_GUI));

    // Latency and gui may be absent; without these three the tests cannot run, so ready stays
    // false.
    if (params == nullptr || state == nullptr || audioPorts == nullptr)
    {
        error = "no params, state or audio-ports extension";
        return;
    }

    // An index whose get_info fails is skipped, so infos may hold fewer entries than count
    // reports.
    for (uint32_t i = 0; i < params->count (plugin); ++i)
    {
        clap_param_info_t info {};
        if (params->get_info (plugin, i, &info))
            infos.push_back (info);
    }
    ready = true;
}

ClapPlugin::~ClapPlugin()
{
    // With no instance there is nothing to undo; otherwise processing and activation end before
    // destroy, and the host is detached last.
    if (plugin == nullptr)
        return;
    deactivate();
    plugin->destroy (plugin);
    host.attach (nullptr);
}

bool ClapPlugin::activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    active = plugin->activate (plugin, sampleRate, minFrames, maxFrames);
    return active;
}

void ClapPlugin::deactivate()
{
    if (processing)
    {
        // stop_processing is an audio-thread call, so it runs inside the scope that marks this
        // thread as the audio thread.
        const ClapHost::AudioThreadScope audioThread;
        plugin->stop_processing (plugin);
        processing = false;
    }
    if (active)
        plugin->deactivate (plugin);
    active = false;
}

const clap_param_info_t& ClapPlugin::param (const std::string& name) const
{
    for (const auto& info : infos)
        if (name == info.name)
            return info;

    ADD_FAILURE() << "no parameter named " << name;
    // A failed lookup returns this static with CLAP_INVALID_ID, so callers keep going and the
    // params calls receive an id that belongs to no parameter.
    static const clap_param_info_t none { CLAP_INVALID_ID, 0, nullptr, {}, {}, 0.0, 0.0, 0.0 };
    return none;
}

std::optional<double> ClapPlugin::value (const std::string& name) const
{
    double v = 0.0;
    if (params->get_value (plugin, param (name).id, &v))
        return v;
    return std::nullopt;
}

std::optional<std::string> ClapPlugin::text (const std::string& name, double v) const
{
    char display[CLAP_NAME_SIZE] {};
    if (params->value_to_text (plugin, param (name).id, v, display, sizeof (display)))
        return std::string (display);
    return std::nullopt;
}

std::optional<double> ClapPlugin::valueOfText (const std::string& name, const std::string& t) const
{
    double v = 0.0;
    if (params->text_to_value (plugin, param (name).id, t.c_str(), &v))
        return v;
    return std::nullopt;
}

std::optional<Bytes> ClapPlugin::saveState (size_t maxPerCall) const
{
    OutStream out (maxPerCall);
    if (! state->save (plugin, out.raw()))
        return std::nullopt;
    return std::move (out.bytes);
}

bool ClapPlugin::loadState (const Bytes& bytes, size_t maxPerCall, size_t failAt) const
{
    InStream in (bytes, maxPerCall, failAt);
    return state->load (plugin, in.raw());
}

clap_process_status ClapPlugin::process (float* const* inputs, float* const* outputs, uint32_t frames,
                                         const InputEvents& in, OutputEvents& out)
{
    const ClapHost::AudioThreadScope audioThread;
    if (! processing)
        processing = plugin->start_processing (plugin);

    // Two channels with no double buffers, zero latency and no constant mask; the cast only adapts
    // the pointer type to clap_audio_buffer_t.
    clap_audio_buffer_t input { const_cast<float**> (inputs), nullptr, 2, 0, 0 };
    clap_audio_buffer_t output { const_cast<float**> (outputs), nullptr, 2, 0, 0 };

    clap_process_t process {};
    process.steady_time = steadyTime;
    process.frames_count = frames;
    // A transport with no flag set, as before playAt, is sent as none.
    process.transport = transport.flags != 0 ? &transport : nullptr;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = in.raw();
    process.out_events = out.raw();

    // Frames are counted since construction: after blocks of 256 and 100, the next block's
    // steady_time is 356.
    steadyTime += frames;
    return plugin->process (plugin, &process);
}

void ClapPlugin::reset()
{
    const ClapHost::AudioThreadScope audioThread;
    plugin->reset (plugin);
}

Stereo ClapPlugin::run (const Stereo& input, uint32_t blockSize, Buffers buffers,
                        const std::vector<ParamChange>& changes, OutputEvents* out)
{
    const auto length = (uint32_t) input[0].size();
    Stereo output { std::vector<float> (length), std::vector<float> (length) };
    // Each block is copied out of the caller's input, so in place the plug-in overwrites only this
    // copy.
    std::vector<float> inBlock[2] { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    OutputEvents discarded;
    InputEvents events;

    for (uint32_t start = 0; start < length; start += blockSize)
    {
        // The last block is shorter: with 1000 samples and blockSize 256, blocks start at 0, 256,
        // 512 and 768, and the last one has 232 frames.
        const auto frames = std::min (blockSize, length - start);
        for (int c = 0; c < 2; ++c)
            std::copy_n (input[(size_t) c].begin() + start, frames, inBlock[c].begin());

        // In place, the host's one buffer holds the input and receives the output.
        float* const ins[] { inBlock[0].data(), inBlock[1].data() };
        float* const outs[] { output[0].data() + start, output[1].data() + start };
        // Separate buffers write straight into output at offset start; in place the result lands
        // in inBlock and is copied back below.
        float* const* const outputs = buffers == Buffers::inPlace ? ins : outs;

        // Cleared each block so a change is sent only in the block that holds its sample.
        events.clear();
        for (const auto& change : changes)
            if (change.sample >= start && change.sample < start + frames)
                events.addValue (change.sample - start, param (change.name), change.value);

        // Without a caller's OutputEvents, the plug-in's output events go to a local list that is
        // dropped.
        const auto status = process (ins, outputs, frames, events, out != nullptr ? *out : discarded);
        if (status == CLAP_PROCESS_ERROR)
            ADD_FAILURE() << "process reported an error in the block at sample " << start;

        // In place, the processed samples are still in inBlock and must be copied into output.
        if (buffers == Buffers::inPlace)
            for (int c = 0; c < 2; ++c)
                std::copy_n (inBlock[c].begin(), frames, output[(size_t) c].begin() + start);
    }
    return output;
}
} // namespace tarnwick::clap_test
