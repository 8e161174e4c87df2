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
    return textFromSndfile (log);
}
} // namespace

juce::String textFromSndfile (const char* text)
{
    // The log quotes a file's own bytes (chunk names, tags), which need not be text at all.
    std::string printable (text != nullptr ? text : "");
    for (auto& c : printable)
        if ((unsigned char) c >= 0x7f || ((unsigned char) c < 0x20 && c != '\n' && c != '\t'))
            c = '?';
    return juce::String (printable.c_str());
}

SndfileOpened openSndfile (const std::function<SNDFILE*()>& open)
{
    static std::mutex opening;
    const std::lock_guard lock (opening);

    SndfileOpened opened;
    opened.file.reset (open());
    if (opened.file == nullptr)
    {
        opened.error = textFromSndfile (sf_strerror (nullptr));
        opened.log = sndfileLog (nullptr);
    }
    return opened;
}

juce::String logOf (SNDFILE* file)
{
    return sndfileLog (file);
}

} // namespace tarnwick::render
