#include "editor/PT2399EffectEditor.h"

#include "editor/EmbeddedTypeface.h"

namespace
{
constexpr int kSliderThumbFrames = 67;
constexpr int kSwitchFrames = 2;

const juce::Colour kBackgroundColour (0xffcacaca);

juce::Image decodeImage (const void* data, int size) { return juce::ImageFileFormat::loadFrom (data, (size_t) size); }
} // namespace

PT2399EffectEditor::PT2399EffectEditor (PT2399EffectDSMProcessor& p)
    : AudioProcessorEditor (p), effectProcessor (p)
{
    if (auto typeface = loadTypefaceByOriginalFilename ("standard-book.otf"))
    {
        uiFontLookAndFeel.typeface = typeface;
        setLookAndFeel (&uiFontLookAndFeel);
    }

    bigKnobLookAndFeel.setFilmStripImage (decodeImage (BinaryData::BigKnobFilmstrip_png, BinaryData::BigKnobFilmstrip_pngSize), 0);
    mediumKnobLookAndFeel.setFilmStripImage (decodeImage (BinaryData::midiumKnobFilmstrip_png, BinaryData::midiumKnobFilmstrip_pngSize), 0);
    smallKnobLookAndFeel.setFilmStripImage (decodeImage (BinaryData::SmallKnobFilmstrip_png, BinaryData::SmallKnobFilmstrip_pngSize), 0);
    smallKnobLookAndFeel.showScaleArc = true;

    sliderLookAndFeel.filmStrip = decodeImage (BinaryData::Slider01Filmstrip_png, BinaryData::Slider01Filmstrip_pngSize);
    sliderLookAndFeel.trackImage = decodeImage (BinaryData::Slide_png, BinaryData::Slide_pngSize);
    if (sliderLookAndFeel.filmStrip.isValid())
    {
        sliderLookAndFeel.numFrames = kSliderThumbFrames;
        sliderLookAndFeel.frameHeight = sliderLookAndFeel.filmStrip.getHeight() / kSliderThumbFrames;
    }

    toggleLookAndFeel.filmStrip = decodeImage (BinaryData::Button01Filmstrip_png, BinaryData::Button01Filmstrip_pngSize);
    if (toggleLookAndFeel.filmStrip.isValid())
    {
        toggleLookAndFeel.numFrames = kSwitchFrames;
        toggleLookAndFeel.frameHeight = toggleLookAndFeel.filmStrip.getHeight() / kSwitchFrames;
    }

    setSize (678, 340);
}

PT2399EffectEditor::~PT2399EffectEditor()
{
    // Components hold their look-and-feel weakly; let go of ours before it is destroyed.
    setLookAndFeel (nullptr);
}

void PT2399EffectEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBackgroundColour);
}
