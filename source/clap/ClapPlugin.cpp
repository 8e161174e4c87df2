/*
 * Adapts the JUCE processor to CLAP. Each clap_plugin_t callback recovers its ClapPlugin from
 * plugin_data and forwards to a method. init runs on the host's main thread, makes that thread
 * JUCE's message thread, and builds the processor, parameters, editor-change tracker and event
 * loop in that order. process copies inputs to outputs, runs the processor in place in pieces
 * split at each event's time while applying host parameter events, and finally drains editor
 * changes to the host. Host parameter changes are published on the main thread from
 * on_main_thread, flush, and state save and load, with editor notifications muted meanwhile.
 */
#include "ClapPlugin.h"

#include "plugin/PT2399EffectDSMProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pt2399vst::clap
{
namespace
{
// A processor state is about a kilobyte; anything near this is not one, and is not read on.
constexpr int64_t kLargestState = 16 * 1024 * 1024;
// Beyond any block a host sends: a claim larger than this is refused rather than allocated.
constexpr uint32_t kLargestBlock = 1u << 20;

// A host without get_extension offers no extensions.
template <typename Extension>
const Extension* hostExtension (const clap_host_t& host, const char* id)
{
    return host.get_extension != nullptr ? static_cast<const Extension*> (host.get_extension (&host, id)) : nullptr;
}
} // namespace

ClapPlugin& ClapPlugin::from (const clap_plugin_t* p) noexcept
{
    // The constructor sets plugin_data to this object, so every callback lands on the same
    // instance.
    return *static_cast<ClapPlugin*> (p->plugin_data);
}

ClapPlugin::ClapPlugin (const clap_host_t& h, const clap_plugin_descriptor_t& desc) : host (h)
{
    plugin.desc = &desc;
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
    // destroy is where the instance made by the factory is freed.
    plugin.destroy = [] (const clap_plugin_t* p) { delete &from (p); };
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    { return from (p).activate (rate, minFrames, maxFrames); };
    plugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
    // start_processing succeeds only between activate and deactivate.
    plugin.start_processing = [] (const clap_plugin_t* p) { return from (p).active; };
    plugin.stop_processing = [] (const clap_plugin_t*) {};
    plugin.reset = [] (const clap_plugin_t* p) { from (p).reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
    { return process != nullptr ? from (p).process (*process) : CLAP_PROCESS_ERROR; };
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return from (p).getExtension (id); };
    plugin.on_main_thread = [] (const clap_plugin_t* p) { from (p).onMainThread(); };
}

ClapPlugin::~ClapPlugin()
{
    // A host that destroys the plugin without deactivating it still gets releaseResources.
    if (active)
        deactivate();

    // Torn down in reverse of init's order: the window and loop that use the processor go first,
    // and the JUCE runtime goes last, after everything that needs it.
    editorWindow.reset();
    eventLoop.reset();
    editorChanges.reset();
    parameters.reset();
    processor.reset();
    juceRuntime.reset();
}

//==============================================================================
bool ClapPlugin::init()
{
    threadCheck = hostExtension<clap_host_thread_check_t> (host, CLAP_EXT_THREAD_CHECK);

    // A thread-check extension missing either call is dropped, and isMainThread falls back to
    // JUCE's own check.
    if (threadCheck != nullptr && (threadCheck->is_main_thread == nullptr || threadCheck->is_audio_thread == nullptr))
        threadCheck = nullptr;

    if (! isMainThread())
        return false;

    hostParams = hostExtension<clap_host_params_t> (host, CLAP_EXT_PARAMS);
    hostGui = hostExtension<clap_host_gui_t> (host, CLAP_EXT_GUI);

    // JUCE's message thread is the host's main thread: every main-thread call arrives there, and
    // the host runs the message loop for it (ClapEventLoop).
    juceRuntime.emplace();
    // This must follow the runtime's creation and come before everything below, which uses or
    // checks the message thread.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    processor = std::make_unique<PT2399EffectDSMProcessor>();
    parameters = std::make_unique<ClapParameters> (*processor);
    // Each noted editor change wakes the host through requestFlush.
    editorChanges = std::make_unique<ClapEditorChanges> (*processor, *parameters, [this] { requestFlush(); });
    // Created last, once JUCE's message thread is set; its constructor registers with JUCE's loop.
    eventLoop = std::make_unique<ClapEventLoop> (host);
    return true;
}

bool ClapPlugin::isMainThread() const
{
    if (threadCheck != nullptr)
        return threadCheck->is_main_thread (&host);

    // Without the host's check, any thread passes before a MessageManager exists, so the first
    // init can proceed; after that, only JUCE's message thread passes.
    return ! juce::MessageManager::getInstanceWithoutCreating() || juce::MessageManager::existsAndIsCurrentThread();
}

void ClapPlugin::requestFlush() const
{
    // A params request_flush is preferred, and a process request is the fallback; with neither,
    // editor changes wait for the next process or flush call.
    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
    else if (host.request_process != nullptr)
        host.request_process (&host);
}

bool ClapPlugin::activate (double rate, uint32_t, uint32_t maxFrames)
{
    if (processor == nullptr || active || ! isMainThread())
        return false;

    // A rate outside 1 kHz to 1 MHz, or a block size of zero or above 2^20 frames, is refused
    // before anything is allocated.
    if (! std::isfinite (rate) || rate < 1000.0 || rate > 1.0e6 || maxFrames == 0 || maxFrames > kLargestBlock)
        return false;

    sampleRate = rate;
    maxFramesCount = maxFrames;
    // Sized once here so process never allocates; copyInputsToOutputs relies on it holding
    // maxFrames per channel.
    inputCopy.setSize (2, (int) maxFrames);

    processor->setRateAndBufferSizeDetails (rate, (int) maxFrames);
    // The play head stays set for the processor's whole life; its transport is present only during
    // a process call.
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (rate, (int) maxFrames);
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    if (! active || ! isMainThread())
        return;

    // Cleared first, so start_processing and process refuse from here on.
    active = false;
    processor->releaseResources();
}

void ClapPlugin::reset() noexcept
{
    // Preparing again at the same rate and size clears every running state in the memory the
    // first preparation made, and a fresh memory holds what silence leaves, so nothing thumps.
    if (active)
        processor->prepareToPlay (sampleRate, (int) maxFramesCount);
}

//==============================================================================
clap_process_status ClapPlugin::process (const clap_process_t& p) noexcept
{
    // Denormals are flushed for the whole call, including every piece.
    const juce::ScopedNoDenormals noDenormals;

    // A block longer than activate allowed would overrun the input copy.
    if (! active || p.frames_count > maxFramesCount)
        return CLAP_PROCESS_ERROR;

    float* outputs[2] {};
    int numChannels = 0;

    // Up to two channels are taken from the first output port, stopping at the first null pointer.
    // Example: a channel_count of 2 with a null second pointer gives numChannels 1.
    if (p.audio_outputs_count > 0 && p.audio_outputs != nullptr && p.audio_outputs[0].data32 != nullptr)
        for (uint32_t c = 0; c < std::min<uint32_t> (p.audio_outputs[0].channel_count, 2); ++c, ++numChannels)
            if ((outputs[c] = p.audio_outputs[0].data32[c]) == nullptr)
                break;

    // Without an output there is no audio to run, but the events below are still applied.
    if (numChannels > 0)
        copyInputsToOutputs (p, numChannels, outputs);

    // The transport of this block, for the processor to read its tempo.
    playHead.setTransport (p.transport);

    // Events arrive in time order; the block is run in pieces so each lands on its own sample.
    uint32_t start = 0;
    const auto* events = p.in_events;
    // A missing list, or one missing its calls, counts as no events.
    const auto numEvents = events != nullptr && events->size != nullptr && events->get != nullptr ? events->size (events) : 0u;

    for (uint32_t i = 0; i < numEvents; ++i)
    {
        const auto* header = events->get (events, i);

        if (header == nullptr)
            continue;

        // An event time past the block is clamped to its end: the audio runs to the end first, and
        // the event still takes effect.
        const auto time = std::min (header->time, p.frames_count);

        // Example: events at 0, 64 and 64 in a 256-frame block run the pieces 0 to 64 and 64 to
        // 256, and both events at 64 apply before the second piece.
        if (time > start && numChannels > 0)
        {
            runProcessor (outputs, numChannels, start, time - start);
            start = time;
        }

        // Every event is offered; the parameters ignore any event that is not a parameter value.
        applyHostEvent (*header);
    }

    if (p.frames_count > start && numChannels > 0)
        runProcessor (outputs, numChannels, start, p.frames_count - start);

    // Cleared so that no call outside this one reads the host's transport.
    playHead.setTransport (nullptr);
    // Drained after the audio, into this block's output queue.
    editorChanges->drainTo (p.out_events);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::applyHostEvent (const clap_event_header_t& header) noexcept
{
    // request_callback is made only for the first change since the last publish, so one
    // on_main_thread call covers a whole burst of changes.
    if (parameters->applyHostEvent (header) && host.request_callback != nullptr)
        host.request_callback (&host);
}

void ClapPlugin::copyInputsToOutputs (const clap_process_t& p, int numChannels, float* const* outputs) noexcept
{
    const auto frames = (size_t) p.frames_count;
    const float* inputs[2] {};
    int numInputs = 0;

    // Inputs follow the same rule as outputs: up to two channels from the first port, stopping at
    // the first null pointer.
    if (p.audio_inputs_count > 0 && p.audio_inputs != nullptr && p.audio_inputs[0].data32 != nullptr)
        for (uint32_t c = 0; c < std::min<uint32_t> (p.audio_inputs[0].channel_count, 2); ++c, ++numInputs)
            if ((inputs[c] = p.audio_inputs[0].data32[c]) == nullptr)
                break;

    // In place, an output is its own channel's input and there is nothing to copy. An output that
    // is another channel's input would be overwritten before that channel read it.
    bool crossed = false;

    // Example: outputs L and R with inputs R and L swapped are crossed; inputs identical to their
    // own channel's outputs are not.
    for (int o = 0; o < numChannels; ++o)
        for (int i = 0; i < numInputs; ++i)
            crossed = crossed || (i != o && outputs[o] == inputs[i]);

    if (crossed)
    {
        for (int i = 0; i < numInputs; ++i)
        {
            // Every input is copied out first, so the originals stay readable while the outputs
            // are written.
            std::memcpy (inputCopy.getWritePointer (i), inputs[i], frames * sizeof (float));
            inputs[i] = inputCopy.getReadPointer (i);
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        if (c < numInputs)
        {
            // The same pointer means in place, with nothing to move; memmove also handles partial
            // overlap.
            if (outputs[c] != inputs[c])
                std::memmove (outputs[c], inputs[c], frames * sizeof (float));
        }
        else
        {
            // An output channel with no input starts as silence, for example the right channel
            // when the input is mono.
            std::fill_n (outputs[c], frames, 0.0f);
        }
    }
}

void ClapPlugin::runProcessor (float* const* outputs, int numChannels, uint32_t start, uint32_t length) noexcept
{
    float* piece[2] {};

    // Each channel pointer is moved to the piece's first frame.
    for (int c = 0; c < numChannels; ++c)
        piece[c] = outputs[c] + start;

    // A buffer over the host's own memory: no copy and no allocation.
    juce::AudioBuffer<float> buffer (piece, numChannels, (int) length);
    // The processor runs in place on the output, which already holds the input.
    processor->processBlock (buffer, noMidi);
}

//==============================================================================
void ClapPlugin::onMainThread()
{
    // A call that does not arrive on the main thread publishes nothing.
    if (processor != nullptr && isMainThread())
        publishHostChanges();
}

void ClapPlugin::publishHostChanges()
{
    // Muted while publishing, so the listener calls that publishing triggers are not sent back to
    // the host as editor changes.
    const ClapEditorChanges::Muted fromHost (*editorChanges);
    parameters->publishHostChanges (*processor);
}

void ClapPlugin::flushParameters (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    // Events are applied one by one, as in process, before the editor's changes go out.
    if (in != nullptr && in->size != nullptr && in->get != nullptr)
        for (uint32_t i = 0, n = in->size (in); i < n; ++i)
            if (const auto* header = in->get (in, i))
                applyHostEvent (*header);

    editorChanges->drainTo (out);

    // Inactive, flush runs on the main thread, where the changes can be told at once.
    if (! active && isMainThread())
        publishHostChanges();
}

bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    if (processor == nullptr || stream.write == nullptr || ! isMainThread())
        return false;

    // What the host last sent must be in the block, even if it has not been told around yet.
    publishHostChanges();

    juce::MemoryBlock block;
    processor->getStateInformation (block);

    auto* bytes = static_cast<const char*> (block.getData());
    auto remaining = (int64_t) block.getSize();

    // A stream may take only part of the data, so the loop writes the rest until nothing remains.
    while (remaining > 0)
    {
        const auto written = stream.write (&stream, bytes, (uint64_t) remaining);

        // A write returning zero, a negative error, or more than was offered ends the save as a
        // failure.
        if (written <= 0 || written > remaining)
            return false;

        bytes += written;
        remaining -= written;
    }

    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    if (processor == nullptr || stream.read == nullptr || ! isMainThread())
        return false;

    juce::MemoryBlock block;
    char chunk[4096];

    for (;;)
    {
        const auto got = stream.read (&stream, chunk, sizeof (chunk));

        // A negative result is an error, and a count larger than the chunk is refused as well.
        if (got < 0 || got > (int64_t) sizeof (chunk))
            return false;

        if (got == 0)
            break;

        // Reading stops with failure once the state would pass 16 MiB.
        if ((int64_t) block.getSize() + got > kLargestState)
            return false;

        block.append (chunk, (size_t) got);
    }

    // Pending host changes are published first, so they are not published later over the loaded
    // values.
    publishHostChanges();

    bool accepted = false;
    {
        // The host hears of a loaded state as a whole, below, not as a stream of edits.
        const ClapEditorChanges::Muted loading (*editorChanges);
        accepted = processor->restoreState (block.getData(), (int) block.getSize());
    }

    // The host is asked to re-read every value only when the processor accepted the state.
    if (accepted && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);

    return accepted;
}

//==============================================================================
bool ClapPlugin::createEditor (const char* api, bool isFloating)
{
    if (processor == nullptr || editorWindow != nullptr || ! isMainThread())
        return false;

    // Only an embedded X11 window is accepted, and only when the host's fd or timer support can
    // run the message loop.
    if (api == nullptr || std::strcmp (api, CLAP_WINDOW_API_X11) != 0 || isFloating || ! eventLoop->canRun())
        return false;

    // Resize requests reach the host only if it offers gui request_resize.
    editorWindow = std::make_unique<ClapEditorWindow> (*processor, [this] (uint32_t width, uint32_t height)
    {
        if (hostGui != nullptr && hostGui->request_resize != nullptr)
            hostGui->request_resize (&host, width, height);
    });
    // A scale the host set before the editor existed is applied now.
    editorWindow->setHostScale (guiScale);
    return true;
}

bool ClapPlugin::showEditor (bool shouldBeVisible)
{
    if (editorWindow == nullptr || ! isMainThread())
        return false;

    editorWindow->setVisible (shouldBeVisible);
    return true;
}

void ClapPlugin::destroyEditor()
{
    // Destroying the window destroys the editor it holds.
    if (isMainThread())
        editorWindow.reset();
}

//==============================================================================
const void* ClapPlugin::getExtension (const char* id) const
{
    if (id == nullptr)
        return nullptr;

    const auto is = [id] (const char* name) { return std::strcmp (id, name) == 0; };

    // The extension tables are static and shared by all instances; from() picks the instance in
    // each call.
    if (is (CLAP_EXT_AUDIO_PORTS))       return &audioPortsExtension;
    if (is (CLAP_EXT_PARAMS))            return &paramsExtension;
    if (is (CLAP_EXT_STATE))             return &stateExtension;
    if (is (CLAP_EXT_LATENCY))           return &latencyExtension;
    if (is (CLAP_EXT_GUI))               return &guiExtension;
    if (is (CLAP_EXT_TIMER_SUPPORT))     return &timerExtension;
    if (is (CLAP_EXT_POSIX_FD_SUPPORT))  return &fdExtension;
    return nullptr;
}

const clap_plugin_audio_ports_t ClapPlugin::audioPortsExtension {
    [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    {
        // One port each way, at index 0 only.
        if (index != 0 || info == nullptr)
            return false;

        // One stereo pair in and out, processed in place: the host may hand the same buffers.
        std::memset (info, 0, sizeof (*info));
        info->id = 0;
        // strncpy writes at most one less than the field, so the zero from the memset stays as the
        // terminator.
        std::strncpy (info->name, isInput ? "Input" : "Output", sizeof (info->name) - 1);
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // Input and output ports both have id 0, so each names the other as its in-place partner.
        info->in_place_pair = 0;
        return true;
    },
};

const clap_plugin_params_t ClapPlugin::paramsExtension {
    [] (const clap_plugin_t* p) { return from (p).parameters->count(); },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
    { return info != nullptr && from (p).parameters->getInfo (index, *info); },
    [] (const clap_plugin_t* p, clap_id id, double* value)
    {
        // Values are in plain units, and an unknown id fails.
        const auto* entry = from (p).parameters->find (id);

        if (entry == nullptr || value == nullptr)
            return false;

        *value = ClapParameters::getValue (*entry);
        return true;
    },
    [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
    {
        const auto* entry = from (p).parameters->find (id);
        return entry != nullptr && ClapParameters::valueToText (*entry, value, display, size);
    },
    [] (const clap_plugin_t* p, clap_id id, const char* display, double* value)
    {
        const auto* entry = from (p).parameters->find (id);
        return entry != nullptr && value != nullptr && ClapParameters::textToValue (*entry, display, *value);
    },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    { from (p).flushParameters (in, out); },
};

const clap_plugin_state_t ClapPlugin::stateExtension {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && from (p).saveState (*stream); },
    [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && from (p).loadState (*stream); },
};

// No latency is reported.
const clap_plugin_latency_t ClapPlugin::latencyExtension {
    [] (const clap_plugin_t*) -> uint32_t { return 0; },
};

const clap_plugin_gui_t ClapPlugin::guiExtension {
    // Hosts ask this while scanning, before they offer the timer and fd support the editor runs
    // on; create is where a host without them is refused.
    [] (const clap_plugin_t*, const char* api, bool isFloating)
    {
        return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
    },
    [] (const clap_plugin_t*, const char** api, bool* isFloating)
    {
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = CLAP_WINDOW_API_X11;
        *isFloating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool isFloating) { return from (p).createEditor (api, isFloating); },
    [] (const clap_plugin_t* p) { from (p).destroyEditor(); },
    [] (const clap_plugin_t* p, double scale)
    {
        auto& self = from (p);

        // Non-finite and non-positive scales are refused; a valid scale is kept for a window
        // created later.
        if (! std::isfinite (scale) || scale <= 0.0 || ! self.isMainThread())
            return false;

        self.guiScale = (float) scale;

        if (self.editorWindow != nullptr)
            self.editorWindow->setHostScale (self.guiScale);

        return true;
    },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
    {
        auto& self = from (p);

        if (self.editorWindow == nullptr || width == nullptr || height == nullptr)
            return false;

        // The size is reported in physical pixels.
        self.editorWindow->getPixelSize (*width, *height);
        return true;
    },
    // The panel keeps its proportions; only the zoom the user picks in it changes its size.
    [] (const clap_plugin_t*) { return false; },
    [] (const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    [] (const clap_plugin_t*, uint32_t*, uint32_t*) { return false; },
    [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
    {
        auto& self = from (p);

        if (self.editorWindow == nullptr)
            return false;

        uint32_t ownWidth = 0, ownHeight = 0;
        self.editorWindow->getPixelSize (ownWidth, ownHeight);
        // set_size is accepted only when it matches the window's own size, since the window never
        // changes size to fit.
        return width == ownWidth && height == ownHeight;
    },
    [] (const clap_plugin_t* p, const clap_window_t* window)
    {
        auto& self = from (p);

        if (self.editorWindow == nullptr || window == nullptr || window->api == nullptr
            || std::strcmp (window->api, CLAP_WINDOW_API_X11) != 0 || ! self.isMainThread())
            return false;

        // The X11 window id is handed to the window as its parent.
        return self.editorWindow->embedInto (window->x11);
    },
    [] (const clap_plugin_t*, const clap_window_t*) { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p) { return from (p).showEditor (true); },
    [] (const clap_plugin_t* p) { return from (p).showEditor (false); },
};

const clap_plugin_timer_support_t ClapPlugin::timerExtension {
    [] (const clap_plugin_t* p, clap_id id)
    {
        auto& self = from (p);

        // Timer ticks reach the event loop only on the main thread.
        if (self.eventLoop != nullptr && self.isMainThread())
            self.eventLoop->onTimer (id);
    },
};

const clap_plugin_posix_fd_support_t ClapPlugin::fdExtension {
    [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t)
    {
        auto& self = from (p);

        // A descriptor event runs JUCE's callback for that descriptor; the flags are not looked
        // at.
        if (self.eventLoop != nullptr && self.isMainThread())
            self.eventLoop->onFd (fd);
    },
};

} // namespace pt2399vst::clap
