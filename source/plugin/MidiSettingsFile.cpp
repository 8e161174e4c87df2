#include "plugin/MidiSettingsFile.h"
#include "plugin/SmallFiles.h"
#include "plugin/Utf8.h"

namespace pt2399vst::midi::settingsfile
{
namespace
{
// Three lines and a mapping for each control the app has: anything larger is not ours.
constexpr int kMaxFileBytes = 64 * 1024;
} // namespace

juce::File location()
{
    return smallfiles::userFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("tarnwick").getChildFile ("midi.conf");
}

juce::StringArray load (Control& control, const juce::File& file)
{
    if (! file.exists())
        return {};

    const auto read = smallfiles::read (file, kMaxFileBytes);
    if (! read.bytes.has_value())
        return { read.problem };

    // Bytes that are not text spoil their own line, not the file; a NUL would end the text there.
    auto text = withReplacementCharacters (static_cast<const char*> (read.bytes->getData()), read.bytes->getSize());
    for (auto at = text.find ('\0'); at != std::string::npos; at = text.find ('\0', at))
        text.replace (at, 1, "\xef\xbf\xbd");
    return control.loadText (juce::String::fromUTF8 (text.data(), (int) text.size()));
}

juce::Result save (const Control& control, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot make the folder " + file.getParentDirectory().getFullPathName());
    return smallfiles::replaceWithText (file, control.toText());
}
} // namespace pt2399vst::midi::settingsfile
