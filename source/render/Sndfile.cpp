#include "Sndfile.h"

#include <mutex>

namespace tarnwick::render
{

namespace
{
juce::String sndfileLog (SNDFILE* file)
{
    char log[4096] {};
    sf_command (file, SFC_GET_LOG_INFO, log, (int) sizeof (log) - 1);
    return juce::String::fromUTF8 (log);
}
} // namespace

SndfileOpened openSndfile (const std::function<SNDFILE*()>& open)
{
    static std::mutex opening;
    const std::lock_guard lock (opening);

    SndfileOpened opened;
    opened.file.reset (open());
    if (opened.file == nullptr)
    {
        opened.error = juce::String::fromUTF8 (sf_strerror (nullptr));
        opened.log = sndfileLog (nullptr);
    }
    return opened;
}

juce::String logOf (SNDFILE* file)
{
    return sndfileLog (file);
}

} // namespace tarnwick::render
