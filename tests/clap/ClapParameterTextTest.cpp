// A host shows a parameter's value as the plug-in writes it and reads back what the user types:
// the processor's own texts, both ways, on plain values.
#include "WithPlugin.h"

#include <cmath>

using namespace tarnwick::clap_test;

namespace
{
struct TextCase
{
    const char* name;
    double value;
    const char* text;
};

void PrintTo (const TextCase& c, std::ostream* os) { *os << c.name << " " << c.value; }

class ClapParameterText : public WithPlugin<::testing::TestWithParam<TextCase>>
{
};

std::string testName (const ::testing::TestParamInfo<TextCase>& info)
{
    std::string name = std::string (info.param.name) + "_" + std::to_string (info.index);
    name.erase (std::remove (name.begin(), name.end(), ' '), name.end());
    return name;
}
} // namespace

// The text for a value, and that text read back gives a value with the same text.
TEST_P (ClapParameterText, WritesTheProcessorsTextAndReadsItBack)
{
    const auto& c = GetParam();
    const auto text = plugin->text (c.name, c.value);
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (*text, c.text);

    const auto back = plugin->valueOfText (c.name, *text);
    ASSERT_TRUE (back.has_value()) << *text;
    const auto& info = plugin->param (c.name);
    EXPECT_GE (*back, info.min_value);
    EXPECT_LE (*back, info.max_value);
    EXPECT_EQ (plugin->text (c.name, *back), *text) << "read back as " << *back;
}

INSTANTIATE_TEST_SUITE_P (EveryParameter, ClapParameterText, ::testing::Values (
    TextCase { "Input Level", 0.0, "0.0 dB" }, TextCase { "Input Level", -6.5, "-6.5 dB" },
    TextCase { "Dry Level", -96.0, "-inf dB" }, TextCase { "Dry Level", 12.0, "12.0 dB" },
    TextCase { "Wet Level", -9.0, "-9.0 dB" }, TextCase { "Wet Level", 3.0, "3.0 dB" },
    TextCase { "Delay Time", 10.0, "144.3 ms" }, TextCase { "Delay Time", 0.5, "35.4 ms" },
    TextCase { "Delay Time", 100.0, "1175.7 ms" },
    TextCase { "HPF", 10.0, "10 Hz" }, TextCase { "HPF", 440.0, "440 Hz" },
    TextCase { "Feedback", 0.0, "0.0000000" }, TextCase { "Feedback", 1.5, "1.5000000" },
    TextCase { "Oversample", 0.0, "1x" }, TextCase { "Oversample", 4.0, "16x" }, TextCase { "Oversample", 5.0, "32x" },
    TextCase { "DSM", 100.0, "100.0 nF" }, TextCase { "DSM", 22.0, "22.0 nF" },
    TextCase { "Demod", 47.0, "47.0 nF" }, TextCase { "Demod", 200.0, "200.0 nF" },
    TextCase { "Brightness", 0.0, "0%" }, TextCase { "Brightness", 55.0, "55%" },
    TextCase { "Boost Activated", 0.0, "Off" }, TextCase { "Boost Activated", 1.0, "On" },
    TextCase { "Passthrough", 0.0, "Off" }, TextCase { "Passthrough", 1.0, "On" }),
    testName);

namespace
{
struct TypedCase
{
    const char* name;
    const char* text;
    double value;
    double tolerance;
};

void PrintTo (const TypedCase& c, std::ostream* os) { *os << c.name << " \"" << c.text << "\""; }

class ClapTypedText : public WithPlugin<::testing::TestWithParam<TypedCase>>
{
};
} // namespace

// What a user types, units or not; a delay is typed in ms and stands for a pin-6 resistance.
TEST_P (ClapTypedText, ReadsAsThePlainValue)
{
    const auto& c = GetParam();
    const auto value = plugin->valueOfText (c.name, c.text);
    ASSERT_TRUE (value.has_value());
    EXPECT_NEAR (*value, c.value, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P (Typed, ClapTypedText, ::testing::Values (
    // (300 - 29.7) / 11.46 kOhm, to the parameter's 0.01 kOhm step.
    TypedCase { "Delay Time", "300 ms", (300.0 - 29.7) / 11.46, 0.005 },
    TypedCase { "Delay Time", "144.3 ms", 10.0, 0.005 },
    TypedCase { "Input Level", "-inf dB", -96.0, 0.0 },
    TypedCase { "Wet Level", "-3", -3.0, 1.0e-6 },
    TypedCase { "HPF", "250 Hz", 250.0, 0.0 },
    TypedCase { "Feedback", "0.5", 0.5, 1.0e-6 },
    TypedCase { "Oversample", "2x", 1.0, 0.0 },
    TypedCase { "DSM", "33 nF", 33.0, 1.0e-5 },
    TypedCase { "Brightness", "70%", 70.0, 0.0 },
    TypedCase { "Boost Activated", "On", 1.0, 0.0 },
    TypedCase { "Passthrough", "Off", 0.0, 0.0 }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

using ClapParameterTextEdges = WithPlugin<>;

// The 300 ms typed above is shown as 300 ms again, not as the nearest default or an error.
TEST_F (ClapParameterTextEdges, ADelayTypedInMsIsShownAsTyped)
{
    const auto value = plugin->valueOfText ("Delay Time", "300 ms");
    ASSERT_TRUE (value.has_value());
    EXPECT_EQ (plugin->text ("Delay Time", *value), "300.0 ms");
}

// A host may offer a buffer of any size; the text must end inside it, cut if need be.
TEST_F (ClapParameterTextEdges, TextFitsTheHostsBuffer)
{
    const auto id = plugin->param ("Delay Time").id;
    char small[5];
    std::fill (std::begin (small), std::end (small), 'x');
    if (plugin->params->value_to_text (plugin->plugin, id, 10.0, small, sizeof (small)))
        EXPECT_NE (std::find (std::begin (small), std::end (small), '\0'), std::end (small));

    char display[CLAP_NAME_SIZE];
    EXPECT_FALSE (plugin->params->value_to_text (plugin->plugin, CLAP_INVALID_ID, 10.0, display, sizeof (display)));
    double value = 0.0;
    EXPECT_FALSE (plugin->params->text_to_value (plugin->plugin, CLAP_INVALID_ID, "1", &value));
}
