#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The process in a locale whose decimal point is a comma, as a Qt or GTK host puts itself with
// setlocale (LC_ALL, "") in a German session, for as long as this lives. de_DE.UTF-8 is used where
// the system has it, and otherwise made with localedef (from Debian's "locales" sources) into a
// folder of the run's own, so the test needs no locale set up on the machine.
class CommaDecimalLocale
{
public:
    CommaDecimalLocale()
    {
        previousLocale = std::setlocale (LC_ALL, nullptr);
        for (const auto* name : { "LC_ALL", "LOCPATH" })
            if (const auto* value = std::getenv (name))
                previousEnvironment.emplace_back (name, std::optional<std::string> (value));
            else
                previousEnvironment.emplace_back (name, std::nullopt);

        setenv ("LC_ALL", "de_DE.UTF-8", 1);
        if (enter())
            return;

        const auto& made = madeLocales();
        if (made.isEmpty())
        {
            problem = "no comma-decimal locale: de_DE.UTF-8 is not installed and localedef could not make it "
                      "(are Debian's \"locales\" sources in /usr/share/i18n?)";
            return;
        }

        setenv ("LOCPATH", made.toRawUTF8(), 1);
        if (! enter())
            problem = "the de_DE.UTF-8 locale made in " + made + " does not have a comma for a decimal point";
    }

    ~CommaDecimalLocale()
    {
        for (const auto& [name, value] : previousEnvironment)
            if (value.has_value())
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        std::setlocale (LC_ALL, previousLocale.c_str());
    }

    bool active() const { return problem.isEmpty(); }

    juce::String problem;

private:
    static bool enter()
    {
        return std::setlocale (LC_ALL, "") != nullptr && std::string (std::localeconv()->decimal_point) == ",";
    }

    // Made once a run; localedef takes a second or two.
    static const juce::String& madeLocales()
    {
        struct Folder
        {
            juce::File root = juce::File::createTempFile ("locales");
            ~Folder() { root.deleteRecursively(); }
        };
        static const Folder folder;
        static const juce::String made = [] {
            const auto& root = folder.root;
            root.createDirectory();
            juce::ChildProcess localedef;
            if (! localedef.start (juce::StringArray { "localedef", "-c", "-i", "de_DE", "-f", "UTF-8",
                                                       root.getChildFile ("de_DE.UTF-8").getFullPathName() }))
                return juce::String();
            localedef.readAllProcessOutput();
            return root.getChildFile ("de_DE.UTF-8").isDirectory() ? root.getFullPathName() : juce::String();
        }();
        return made;
    }

    std::string previousLocale;
    std::vector<std::pair<std::string, std::optional<std::string>>> previousEnvironment;
};
