#include "plugin/UserPresets.h"
#include "plugin/SmallFiles.h"
#include "plugin/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <unistd.h>

namespace pt2399vst
{
namespace
{
constexpr const char* kStateType = "PT2399DSM_PARAMS";

// The whole text as a number, as a value tree writes one; nothing else counts. What strtod reads
// in the C locale, but in every locale: hosts set the user's, where the decimal point may be a comma.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    const char* p = utf8.data();
    const char* const end = p + utf8.size();

    // from_chars takes neither a plus sign nor the hex prefix.
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    auto format = std::chars_format::general;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        p += 2;
        format = std::chars_format::hex;
    }
    if (p == end || *p == '+' || *p == '-')
        return std::nullopt;

    double value = 0.0;
    const auto [stop, error] = std::from_chars (p, end, value, format);
    // strtod calls a result too small to be normal out of range, as it does one too large.
    if (stop != end || error != std::errc() || std::fpclassify (value) == FP_SUBNORMAL)
        return std::nullopt;

    return negative ? -value : value;
}

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }
} // namespace

juce::File UserPresets::defaultFolder()
{
    return smallfiles::userFolder ("XDG_DATA_HOME", ".local/share").getChildFile ("tarnwick").getChildFile ("presets");
}

UserPresets::UserPresets (juce::AudioProcessorValueTreeState& p, juce::File f) : parameters (p), folder (std::move (f)) {}

bool UserPresets::sortsBefore (const juce::String& a, const juce::String& b)
{
    const auto order = a.compareIgnoreCase (b);
    return order != 0 ? order < 0 : a.compare (b) < 0;
}

juce::String UserPresets::problemWithName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "A preset needs a name.";
    if (name != name.trim())
        return "A preset's name cannot begin or end with a space.";
    if (name.length() > maxNameLength)
        return "A preset's name can have at most " + juce::String (maxNameLength) + " characters.";
    if (name.containsAnyOf ("/\\") || name.contains (".."))
        return "A preset's name cannot contain / \\ or ..";
    if (name.startsWithChar ('.'))
        return "A preset's name cannot begin with a dot.";

    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return "A preset's name cannot contain control characters.";

    return {};
}

juce::File UserPresets::fileFor (const juce::String& name) const { return folder.getChildFile (name + fileSuffix); }

UserPresets::Listing UserPresets::list() const
{
    Listing listing;
    const auto path = folder.getFullPathName();
    auto* dir = ::opendir (path.toRawUTF8());

    if (dir == nullptr)
    {
        if (errno != ENOENT)
            listing.problem = "Cannot read the presets folder " + path + ": " + juce::String::fromUTF8 (std::strerror (errno)).toLowerCase();
        return listing;
    }

    juce::StringArray fileNames;
    while (auto* entry = ::readdir (dir))
    {
        const std::string_view bytes (entry->d_name);
        // Hidden files are ours while a save is under way, or nobody's business.
        if (bytes.size() <= std::strlen (fileSuffix) || bytes.front() == '.' || bytes.substr (bytes.size() - std::strlen (fileSuffix)) != fileSuffix)
            continue;

        // A file is opened by the name read back from its text, which for such bytes would name
        // another file: it is left alone, and named for the user as near as text can.
        if (! isWellFormedUtf8 (bytes.data(), bytes.size()))
            listing.skipped.add (quoted (juce::String::fromUTF8 (withReplacementCharacters (bytes.data(), bytes.size()).c_str()))
                                 + " has a name that is not UTF-8 text");
        else
            fileNames.add (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
    }
    ::closedir (dir);

    // In name order, so which files are read when there are too many does not change from one
    // listing to the next.
    fileNames.sort (true);
    if (fileNames.size() > maxPresetFiles)
    {
        listing.skipped.add ("the " + juce::String (fileNames.size() - maxPresetFiles)
                             + " preset files after the first " + juce::String (maxPresetFiles) + " were not read");
        fileNames.removeRange (maxPresetFiles, fileNames.size() - maxPresetFiles);
    }

    for (const auto& fileName : fileNames)
    {
        const auto name = fileName.dropLastCharacters ((int) std::strlen (fileSuffix));
        const auto file = folder.getChildFile (fileName);

        if (const auto problem = problemWithName (name); problem.isNotEmpty())
            listing.skipped.add (quoted (fileName) + " has a name no preset can have");
        else if (const auto loaded = load (file); ! loaded.values.has_value())
            listing.skipped.add (loaded.problem);
        else
            listing.presets.push_back ({ name, file });
    }

    std::sort (listing.presets.begin(), listing.presets.end(), [] (const Entry& a, const Entry& b) { return sortsBefore (a.name, b.name); });
    listing.skipped.sort (true);
    return listing;
}

std::optional<UserPresets::Entry> UserPresets::find (const juce::String& name) const
{
    for (auto& entry : list().presets)
        if (entry.name == name)
            return entry;
    return std::nullopt;
}

std::optional<UserPresets::Entry> UserPresets::replacedBySaving (const juce::String& name) const
{
    const auto presets = list().presets;
    std::optional<Entry> found;

    for (auto& entry : presets)
        if (entry.name == name)
            return entry;
        else if (! found.has_value() && entry.name.equalsIgnoreCase (name))
            found = entry;

    return found;
}

UserPresets::Loaded UserPresets::load (const juce::File& file) const
{
    const auto fileName = quoted (file.getFileName());
    // A link could make one preset read another user's file; a preset is a file of its own.
    const auto read = smallfiles::read (file, maxFileBytes, false);

    if (! read.bytes.has_value())
        return { std::nullopt, fileName + " " + read.problem };
    if (read.bytes->isEmpty())
        return { std::nullopt, fileName + " is empty" };
    if (! isWellFormedUtf8 (static_cast<const char*> (read.bytes->getData()), read.bytes->getSize()))
        return { std::nullopt, fileName + " is not a preset (not UTF-8 text)" };

    Values values;
    if (const auto problem = checkValues (read.bytes->toString(), values); problem.isNotEmpty())
        return { std::nullopt, fileName + " " + problem };

    return { std::move (values), {} };
}

juce::String UserPresets::checkValues (const juce::String& text, Values& values) const
{
    // The parser is lenient with an end cut off (a closing tag half there passes), so the
    // document's own closing tag must end the file.
    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return "is not a preset (not XML)";
    if (! xml->getTagName().equalsIgnoreCase (kStateType))
        return "is not a TARNWICK preset";
    if (! text.trimEnd().endsWithIgnoreCase ("</" + xml->getTagName() + ">"))
        return "is cut short";

    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        auto* parameter = parameters.getParameter (id);

        // Unknown entries are kept by a state and ignored here; the first of a repeated ID counts.
        if (parameter == nullptr || values.count (id) > 0)
            continue;

        const auto number = parseNumber (child->getStringAttribute ("value"));
        if (! number.has_value() || ! std::isfinite (*number))
            return "has no number for " + id;

        const auto& range = parameter->getNormalisableRange();
        const auto slack = 1.0e-6 * (range.end - range.start);
        if (*number < range.start - slack || *number > range.end + slack)
            return "has " + id + " at " + juce::String (*number) + ", outside " + juce::String (range.start) + " to " + juce::String (range.end);

        values[id] = (float) juce::jlimit ((double) range.start, (double) range.end, *number);
    }

    return values.empty() ? "holds no TARNWICK settings" : juce::String();
}

juce::Result UserPresets::save (const juce::String& name, const juce::String& stateXml) const
{
    if (const auto problem = problemWithName (name); problem.isNotEmpty())
        return juce::Result::fail (problem);

    const auto replaced = replacedBySaving (name);
    const auto file = fileFor (name);

    if (const auto written = smallfiles::replaceWithText (file, stateXml + "\n"); written.failed())
        return written;

    // "Echo" saved over "echo": one preset, under the name as now typed. Where the folder ignores
    // letter case, the two names are one file, the one just written.
    if (replaced.has_value() && replaced->file != file
        && ! smallfiles::sameFile (replaced->file.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()))
        ::unlink (replaced->file.getFullPathName().toRawUTF8());

    return juce::Result::ok();
}

juce::Result UserPresets::rename (const Entry& entry, const juce::String& newName) const
{
    if (const auto problem = problemWithName (newName); problem.isNotEmpty())
        return juce::Result::fail (problem);

    for (const auto& other : list().presets)
        if (other.name.equalsIgnoreCase (newName) && other.file != entry.file)
            return juce::Result::fail ("There is already a preset named " + quoted (other.name) + ".");

    const auto target = fileFor (newName);
    if (target == entry.file)
        return juce::Result::ok();

    // Never over another file, whatever appeared there meanwhile.
    if (const auto error = smallfiles::renameWithoutReplacing (entry.file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());
        error != 0)
        return juce::Result::fail ("Cannot rename " + quoted (entry.name) + ": "
                                   + juce::String::fromUTF8 (std::strerror (error)).toLowerCase() + ".");

    return juce::Result::ok();
}

juce::Result UserPresets::remove (const Entry& entry) const
{
    if (::unlink (entry.file.getFullPathName().toRawUTF8()) != 0 && errno != ENOENT)
        return juce::Result::fail ("Cannot delete " + quoted (entry.name) + ": "
                                   + juce::String::fromUTF8 (std::strerror (errno)).toLowerCase() + ".");
    return juce::Result::ok();
}

juce::String UserPresets::stateXmlOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // The block is a magic number, the text's length, the text and a zero byte.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        return xml->toString (juce::XmlElement::TextFormat().singleLine());

    return {};
}

} // namespace pt2399vst
