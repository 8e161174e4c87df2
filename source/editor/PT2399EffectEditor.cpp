/*
 * Builds and runs the effect's editor window. The constructor loads the art and font, creates one
 * slider with a name label and a value label for each knobDefs entry, and attaches every control
 * to its parameter. It then sets up the switches, preset arrows, oversampling box and MIDI
 * control. resized lays out the panel and the control row, after which spreadSmallKnobs respreads
 * the small knobs and centres the two big knobs between them. tick, called each frame, shows
 * pending tooltips, scrolls the scope dots and refreshes labels and the CPU text. Zoom multiplies
 * the host's scale by a stored percentage.
 */
#include "editor/PT2399EffectEditor.h"

#include "editor/EditorZoom.h"
#include "editor/EmbeddedTypeface.h"
#include "editor/KnobLabels.h"
#include "plugin/ParamIDs.h"
#include "plugin/Presets.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace ID = pt2399vst::ParamID;

// Unscaled size of the editor in pixels; zoom and the host's scale enlarge it through the scale
// factor, never through setSize.
constexpr int kEditorWidth = 678;
// Range that setScaleFactor clamps a host's figure to.
constexpr float kMinHostScale = 0.25f, kMaxHostScale = 8.0f;
constexpr int kEditorHeight = 340;

// Number of pictures stacked in the slider thumb strip; each frame's height is the strip's height
// divided by this.
constexpr int kSliderThumbFrames = 67;
// One frame for off and one for on.
constexpr int kSwitchFrames = 2;

// The level sliders snap to 0 dB from within this distance of it. The slider reads its value
// back from the parameter's single-precision normalised form, which puts a drag to exactly
// 0.8 dB a few millionths of a dB beyond it; the allowance keeps that drag inside.
constexpr double kLevelDetentDb = 0.8 + 1.0e-5;

const juce::Colour kBackgroundColour (0xffcacaca);
const juce::Colour kCpuTextColour (0xffaeaeae);

// One entry of the knob table; style holds a KnobStyle value that chooses the look, the size and
// the slot in the layout.
struct KnobDef
{
    const char* paramId;
    const char* label;
    int style;
    const char* tooltip;
};

using Style = PT2399EffectEditor::KnobStyle;

// Knobs are created in this order and the row keeps it. The three level sliders therefore stand
// left of the small knobs, in the order IN, DRY, WET, HPF, DSM, Demod, Bright.
constexpr KnobDef knobDefs[] {
    { ID::INPUT_LEVEL, "IN", Style::verticalSlider,
      "Drives the delay input stage. Push for grit and denser repeats; pull back for cleaner echoes." },
    { ID::DRY_LEVEL, "DRY", Style::verticalSlider,
      "Sets direct signal level. Lower it for send/return style blends." },
    { ID::WET_LEVEL, "WET", Style::verticalSlider,
      "Sets repeat level at output. Balance with DRY for subtle ambience or full-on delay." },
    { ID::RPIN6, "Delay", Style::bigKnob,
      "Controls delay time. Longer times get dirtier, reduce noise with more oversampling (top-left)." },
    { ID::FEEDBACK_HPF, "HPF", Style::smallKnob,
      "High-pass filter inside the feedback loop. Raise it to stop low-end buildup in repeats." },
    { ID::FEEDBACK, "Feedback", Style::bigKnob,
      "Feeds repeats back into the line. Higher values extend tails and can push into self-oscillation." },
    { ID::C3, "DSM", Style::smallKnob,
      "Shapes pre-delay filtering around the DSM stage. Tune texture from smoother to grainier." },
    { ID::C6, "Demod", Style::smallKnob,
      "Shapes post-delay demod filtering. Use it to tame fizz or open up top-end detail." },
    { ID::BRIGHTNESS, "Bright", Style::smallKnob,
      "Output tone tilt for repeats. Lower is darker/vintage, higher keeps echoes clear and cutting." },
};

constexpr const char* kOversampleTooltip = "Oversampling factor. Higher settings reduce noise in DSM, classic PT2399 is 16x.";
constexpr const char* kBoostTooltip = "Activates boost mode, for extra feedback";
constexpr const char* kPassthroughTooltip = "Switch to passthrough (no FX)";
constexpr const char* kCpuTooltip = "Current plugin CPU load.";
constexpr const char* kPrevPresetTooltip = "Previous preset";
constexpr const char* kNextPresetTooltip = "Next preset";

// Falls back to "dev" when the build defines no version string or defines a blank one.
juce::String versionText()
{
#ifdef JucePlugin_VersionString
    const auto version = juce::String (JucePlugin_VersionString).trim();
#else
    const juce::String version;
#endif
    return version.isNotEmpty() ? version : juce::String ("dev");
}

bool isLevelId (const juce::String& paramId) { return pt2399vst::isLevelParameter (paramId); }

// Returns an invalid image when the data cannot be decoded, which the film strip looks check
// before using it.
juce::Image decodeImage (const void* data, int size) { return juce::ImageFileFormat::loadFrom (data, (size_t) size); }

// Explicit label fonts: the embedded typeface when it loaded, else the default one, plain.
juce::Font uiFont (const juce::Typeface::Ptr& typeface, float height)
{
    return typeface != nullptr ? juce::Font (juce::FontOptions (typeface).withHeight (height))
                               : juce::Font (juce::FontOptions (height));
}

// Side of the square each knob style occupies; small knobs and any unlisted style get 62.
int knobSize (int style)
{
    switch (style)
    {
        case Style::mediumKnob: return 80;
        case Style::bigKnob: return 112;
        default: return 62;
    }
}

// Vertical sliders need 166 pixels of height; every other style needs its knob size.
int rowHeightFor (int style) { return style == Style::verticalSlider ? 166 : knobSize (style); }

int slotWidthFor (int style)
{
    switch (style)
    {
        case Style::verticalSlider: return 46;
        case Style::bigKnob: return 112;
        default: return 82;
    }
}

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway (double x) { return (int) std::lround (x); }
} // namespace

PT2399EffectEditor::PT2399EffectEditor (PT2399EffectDSMProcessor& p)
    : AudioProcessorEditor (p), effectProcessor (p), zoomPercent (pt2399vst::zoom::load())
{
    // paint() covers every pixel, so a label that changes stops its repaint here instead of
    // painting the window behind the editor (and its title text) again.
    setOpaque (true);

    // Keys reach the zoom wherever the user last clicked the panel.
    setWantsKeyboardFocus (true);

    auto& parameters = effectProcessor.parameters;

    // When the font cannot be loaded the typeface is null. The default look-and-feel is then kept,
    // and uiFont falls back to the default font.
    const auto typeface = loadTypefaceByOriginalFilename ("standard-book.otf");
    if (typeface != nullptr)
    {
        uiFontLookAndFeel.typeface = typeface;
        setLookAndFeel (&uiFontLookAndFeel);
        tooltipComponent.typeface = typeface;
        tooltipComponent.updateSizeFromText();
    }

    // The bubble lets the mouse through, so the control beneath it keeps its hover.
    tooltipComponent.setInterceptsMouseClicks (false, false);
    // Added hidden; showPendingTooltip makes it visible.
    addChildComponent (tooltipComponent);
    note.typeface = typeface;
    note.setInterceptsMouseClicks (false, false);
    addChildComponent (note);
    presetDialog.setTypeface (typeface);
    addChildComponent (presetDialog);

    titleDots.setBackground (kBackgroundColour);
    titleDots.setInterceptsMouseClicks (false, false); // part of the panel: its right-click opens the zoom menu
    // Z-order 0 puts the dots behind every control added after them.
    addAndMakeVisible (titleDots, 0);

    bigKnobLookAndFeel.art = PanelArtCache::Art::bigKnob;
    mediumKnobLookAndFeel.art = PanelArtCache::Art::mediumKnob;
    smallKnobLookAndFeel.art = PanelArtCache::Art::smallKnob;

    // All three knob looks draw from the same art cache.
    for (auto* look : { &bigKnobLookAndFeel, &mediumKnobLookAndFeel, &smallKnobLookAndFeel })
        look->panelArt = &panelArt;

    sliderLookAndFeel.panelArt = &panelArt;
    toggleLookAndFeel.panelArt = &panelArt;

    // Knob frames drawn in the background show as they come.
    panelArt.onFramesArrived = [this] (PanelArtCache::Art) {
        for (auto& knob : knobs)
            if (knob->style != Style::verticalSlider)
                knob->slider.repaint();
    };

    bigKnobLookAndFeel.setFilmStripImage (decodeImage (BinaryData::BigKnobFilmstrip_png, BinaryData::BigKnobFilmstrip_pngSize), 0);
    mediumKnobLookAndFeel.setFilmStripImage (decodeImage (BinaryData::midiumKnobFilmstrip_png, BinaryData::midiumKnobFilmstrip_pngSize), 0);
    smallKnobLookAndFeel.setFilmStripImage (decodeImage (BinaryData::SmallKnobFilmstrip_png, BinaryData::SmallKnobFilmstrip_pngSize), 0);
    smallKnobLookAndFeel.showScaleArc = true;

    sliderLookAndFeel.filmStrip = decodeImage (BinaryData::Slider01Filmstrip_png, BinaryData::Slider01Filmstrip_pngSize);
    sliderLookAndFeel.trackImage = decodeImage (BinaryData::Slide_png, BinaryData::Slide_pngSize);
    // Frame counts stay unset when the strip fails to decode. Integer division drops any
    // remainder, so a strip whose height is not a multiple of 67 loses its last few rows.
    if (sliderLookAndFeel.filmStrip.isValid())
    {
        sliderLookAndFeel.numFrames = kSliderThumbFrames;
        sliderLookAndFeel.frameHeight = sliderLookAndFeel.filmStrip.getHeight() / kSliderThumbFrames;
    }

    toggleLookAndFeel.filmStrip = decodeImage (BinaryData::Button01Filmstrip_png, BinaryData::Button01Filmstrip_pngSize);
    // Without a valid strip numFrames stays unset, and drawToggleButton then draws the stock
    // toggle.
    if (toggleLookAndFeel.filmStrip.isValid())
    {
        toggleLookAndFeel.numFrames = kSwitchFrames;
        toggleLookAndFeel.frameHeight = toggleLookAndFeel.filmStrip.getHeight() / kSwitchFrames;
    }

    for (const auto& def : knobDefs)
    {
        auto knob = std::make_unique<ParamKnob>();
        auto& k = *knob;
        k.name = def.label;
        k.paramId = def.paramId;
        k.style = def.style;

        k.slider.setSliderStyle (k.style == Style::verticalSlider ? juce::Slider::LinearVertical
                                                                  : juce::Slider::RotaryVerticalDrag);
        k.slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        k.slider.setComponentID (k.paramId);
        // The rotary sweep runs from 1.25π to 2.75π radians, which is 270 degrees, and stops at
        // both ends instead of wrapping round.
        k.slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi,
                                      2.75f * juce::MathConstants<float>::pi, true);

        switch (k.style)
        {
            case Style::smallKnob: k.slider.setLookAndFeel (&smallKnobLookAndFeel); break;
            case Style::mediumKnob: k.slider.setLookAndFeel (&mediumKnobLookAndFeel); break;
            case Style::bigKnob: k.slider.setLookAndFeel (&bigKnobLookAndFeel); break;
            case Style::verticalSlider: k.slider.setLookAndFeel (&sliderLookAndFeel); break;
            default: break;
        }

        registerTooltip (k.slider, def.tooltip);
        addAndMakeVisible (k.slider);

        k.nameLabel.setText (k.name, juce::dontSendNotification);
        k.nameLabel.setJustificationType (juce::Justification::centred);
        k.nameLabel.setColour (juce::Label::textColourId, juce::Colours::black);
        // A single click opens the field, and losing focus keeps what was typed, so that text
        // still reaches applyTypedEntry through onEditorHide.
        k.nameLabel.setEditable (true, true, false);
        k.nameLabel.setFont (uiFont (typeface, 13.0f));
        addAndMakeVisible (k.nameLabel);

        k.valueLabel.setJustificationType (juce::Justification::centred);
        k.valueLabel.setColour (juce::Label::textColourId, juce::Colours::black);
        k.valueLabel.setFont (uiFont (typeface, 12.0f));
        addAndMakeVisible (k.valueLabel);

        // A control whose parameter id is not found gets no attachment and keeps its own value.
        if (parameters.getParameter (k.paramId) != nullptr)
            k.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, k.paramId, k.slider);

        // The attachment turns double-click-to-default on for every slider; only the level
        // sliders have one, and theirs is 0 dB (a single Alt-click does the same).
        k.slider.setDoubleClickReturnValue (isLevelId (k.paramId), 0.0);

        // The ParamKnob is heap-allocated and moved into knobs only as a pointer, so the captured
        // reference survives the push_back below.
        k.slider.onValueChange = [this, &k] { knobValueChanged (k); };
        if (k.paramId == ID::RPIN6)
            k.slider.onMenuRequested = [this, &k] { showNoteValueMenu (k.slider); };
        k.nameLabel.onEditorShow = [&k] {
            k.textWhenEditOpened = k.nameLabel.getText();
            // Typing changes the label's text behind its value: have it written afresh once the field closes.
            k.shownValue.reset();
        };
        k.nameLabel.onEditorHide = [this, &k] { applyTypedEntry (k); };

        // Writes the first label text from the value the attachment has just set.
        updateKnobLabel (k);
        knobs.push_back (std::move (knob));
    }

    // Item ids start at 1, so 1x is id 1 and 32x is id 6; the attachment pairs the parameter's
    // choice index n with id n + 1.
    oversampleBox.addItemList ({ "1x", "2x", "4x", "8x", "16x", "32x" }, 1);
    oversampleBox.setColour (juce::ComboBox::backgroundColourId, kBackgroundColour);
    oversampleBox.setColour (juce::ComboBox::textColourId, juce::Colours::black);
    oversampleBox.setColour (juce::ComboBox::arrowColourId, juce::Colours::black);
    oversampleBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    addAndMakeVisible (oversampleBox);
    registerTooltip (oversampleBox, kOversampleTooltip);
    if (parameters.getParameter (ID::OVERSAMPLE) != nullptr)
        oversampleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, ID::OVERSAMPLE, oversampleBox);

    const auto setUpSwitch = [&] (juce::ToggleButton& button, const char* paramId, const char* tooltip,
                                  std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment) {
        button.setLookAndFeel (&toggleLookAndFeel);
        button.setClickingTogglesState (true);
        // Starts off; the attachment created below replaces this with the parameter's state.
        button.setToggleState (false, juce::dontSendNotification);
        // The attachment has already written the click as one gesture; the host then hears the
        // value once more as a plain change.
        button.onClick = [this, &button, paramId] { setParameterPlainValue (paramId, button.getToggleState() ? 1.0f : 0.0f); };
        addAndMakeVisible (button);
        registerTooltip (button, tooltip);
        if (parameters.getParameter (paramId) != nullptr)
            attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, paramId, button);
    };
    setUpSwitch (boostButton, ID::BOOST_ACTIVATED, kBoostTooltip, boostAttachment);
    setUpSwitch (passthroughButton, ID::PASSTHROUGH, kPassthroughTooltip, passthroughAttachment);

    cpuLabel.setColour (juce::Label::textColourId, kCpuTextColour);
    cpuLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    cpuLabel.setOpaque (false);
    cpuLabel.setFont (uiFont (typeface, 12.0f));
    cpuLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (cpuLabel);
    registerTooltip (cpuLabel, kCpuTooltip);

    presetNameLabel.setText ("TARNWICK", juce::dontSendNotification);
    presetNameLabel.setJustificationType (juce::Justification::centred);
    presetNameLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    presetNameLabel.setFont (uiFont (typeface, 19.0f));
    registerTooltip (presetNameLabel, "TARNWICK v" + versionText());
    addAndMakeVisible (presetNameLabel);

    for (auto* arrow : { &prevPresetButton, &nextPresetButton })
    {
        arrow->setButtonText (arrow == &prevPresetButton ? "<" : ">");
        arrow->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        arrow->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        arrow->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        arrow->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        registerTooltip (*arrow, arrow == &prevPresetButton ? kPrevPresetTooltip : kNextPresetTooltip);
        addAndMakeVisible (*arrow);
    }

    // The arrows move relative to the current preset through stepPreset.
    prevPresetButton.onClick = [this] { stepPreset (-1); };
    nextPresetButton.onClick = [this] { stepPreset (+1); };

    // Opening the editor shows the first preset's name but applies nothing.
    presetNameLabel.setText (pt2399vst::presetName (currentPresetIndex), juce::dontSendNotification);

    // Always the unscaled size; zoom enlarges the editor through the scale factor only.
    setSize (kEditorWidth, kEditorHeight);

    // At 100% the editor leaves its scale to the host, exactly as before there was a zoom.
    if (zoomPercent != pt2399vst::zoom::normal)
        applyScale();

    // Comes last because it hooks menus onto knobs and rewrites tooltips that exist only by this
    // point.
    setUpMidiControl();
}

PT2399EffectEditor::~PT2399EffectEditor()
{
    // The listener goes before the controls it is registered with, and every component holds
    // its look-and-feel weakly: detach both before any member is destroyed.
    for (auto& [control, text] : tooltipTexts)
        control->removeMouseListener (&tooltipMouseListener);

    boostButton.setLookAndFeel (nullptr);
    passthroughButton.setLookAndFeel (nullptr);

    for (auto& knob : knobs)
        knob->slider.setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

//==============================================================================
void PT2399EffectEditor::resized()
{
    // At the default 678 by 340: c = 638, b = min(316, 280) = 280, d = 300, rightEdge = 658 and
    // top = 78.
    const int W = getWidth(), H = getHeight();
    const int c = juce::jmax (W - 40, 0);
    const int b = juce::jmin (juce::jmax (H - 24, 0), 280);
    const int d = b + 20;
    const int rightEdge = c + 20;
    const int top = juce::jmin (b, 78);

    titleDots.setArea ({ (float) (c - 292), 18.0f, TitleDots::gridWidth, TitleDots::gridHeight });

    // Up to 565 pixels wide the name box is 110 wide; at 678 it is min(232, 280) − 10 = 222.
    const int e = W <= 565 ? 110 : juce::jmin (c - 406, 280) - 10;
    // At the default width px = max(638 − 330 − 222 − 18, 20) = 68, which puts the arrows at x =
    // 40 and x = 286.
    const int px = juce::jmax (c - 330 - e - 18, 20);
    presetNameLabel.setBounds (px, 26, e, 22);
    prevPresetButton.setBounds (px - 28, 26, 22, 22);
    nextPresetButton.setBounds (px + e - 4, 26, 22, 22);

    // The oversampling box, CPU label and switches are placed relative to the left arrow, so they
    // move with it.
    const int g = prevPresetButton.getX();
    oversampleBox.setBounds (g, 59, 74, 22);
    cpuLabel.setBounds (g + 80, 59, 62, 22);
    boostButton.setBounds (g + 11, 87, 52, 27);
    passthroughButton.setBounds (g + 71, 87, 52, 27);

    std::vector<ParamKnob*> bigKnobs, rowKnobs;
    for (auto& knob : knobs)
        (knob->style == Style::bigKnob ? bigKnobs : rowKnobs).push_back (knob.get());

    // The two big knobs get first places around the middle here. spreadSmallKnobs moves them again
    // once the small knobs are placed, using the y and size set here.
    if (bigKnobs.size() == 2)
    {
        const int m = c / 2;
        bigKnobs[0]->slider.setBounds (m - 62, top + 30, 112, 112);
        bigKnobs[0]->nameLabel.setBounds (m - 82, top + 144, 152, 16);
        bigKnobs[1]->slider.setBounds (m + 110, top + 30, 112, 112);
        bigKnobs[1]->nameLabel.setBounds (m + 90, top + 144, 152, 16);

        for (auto* knob : bigKnobs)
            knob->valueLabel.setBounds (0, 0, 0, 0);
    }

    if (! rowKnobs.empty())
    {
        // Row height is the tallest style, and total is the summed slot widths plus 8-pixel gaps.
        // At the default size, 3 × 46 + 4 × 82 + 6 × 8 = 514 and the row height is 166.
        int rowHeight = 0, total = 0;
        bool holdsLevel = false;

        for (auto* knob : rowKnobs)
        {
            rowHeight = juce::jmax (rowHeight, rowHeightFor (knob->style));
            total += slotWidthFor (knob->style);
            holdsLevel = holdsLevel || isLevelId (knob->paramId);
        }

        total += 8 * ((int) rowKnobs.size() - 1);
        // Level sliders show their value in a second label under the name, so a row holding one
        // needs 33 pixels below it instead of 18.
        const int labelRoom = holdsLevel ? 33 : 18;
        // At the default size rowY = 300 − 166 − 33 = 101, and x starts at max((638 − 514) / 2 −
        // 16, 20) = 46.
        const int rowY = d - rowHeight - labelRoom;
        int x = juce::jmax ((c - total) / 2 - 16, 20);

        for (auto* knob : rowKnobs)
        {
            const int v = slotWidthFor (knob->style);

            if (knob->style == Style::verticalSlider)
            {
                knob->slider.setBounds (x + (v - 24) / 2 - 10, rowY + 18, 24, 166);
                knob->slider.toFront (false);
                knob->nameLabel.setBounds (x - 10, rowY + 185, v, 16);
                knob->valueLabel.setBounds (x - 10, rowY + 201, v, 15);
            }
            else
            {
                if (knob->style == Style::mediumKnob || knob->style == Style::bigKnob)
                {
                    const int s = knobSize (knob->style);
                    knob->slider.setBounds (x + (v - s) / 2, rowY + 18, s, s);
                }
                else
                {
                    // Small knobs sit 138 below the row's top, level with the foot of the sliders;
                    // at the default size that is y = 239.
                    knob->slider.setBounds (x + (v - 62) / 2, knob->style == Style::smallKnob ? rowY + 138 : rowY + 18, 62, 62);
                }

                knob->nameLabel.setBounds (x, knob->slider.getBottom() + 1, v, 16);
                // Knobs show their value inside the name label, so their value label is collapsed
                // to an empty rectangle.
                knob->valueLabel.setBounds (0, 0, 0, 0);
            }

            x += v + 8;
        }
    }

    // Runs after the row is laid out because it reads the small knobs' positions set above.
    spreadSmallKnobs (rightEdge, top);

    // A visible bubble follows its control to the control's new place.
    if (tooltipComponent.isVisible() && activeTooltipTarget != nullptr)
        updateTooltipPositionForComponent (*activeTooltipTarget);

    if (presetDialog.isAsking())
        presetDialog.setBounds (getLocalBounds());
}

// Spreads the small knobs over the width and centres each big knob over a pair of them.
void PT2399EffectEditor::spreadSmallKnobs (int rightEdge, int top)
{
    const auto find = [this] (const char* paramId) -> ParamKnob* {
        for (auto& knob : knobs)
            if (knob->paramId == paramId)
                return knob.get();
        return nullptr;
    };

    auto* hpf = find (ID::FEEDBACK_HPF);
    auto* c3 = find (ID::C3);
    auto* c6 = find (ID::C6);
    auto* bright = find (ID::BRIGHTNESS);

    // If any of the four is missing, the row stays as resized placed it.
    if (hpf == nullptr || c3 == nullptr || c6 == nullptr || bright == nullptr)
        return;

    // Spread the small knobs over the width, so the big knobs can sit centred between pairs of them.
    const int xh = hpf->slider.getX(), yh = hpf->slider.getY(), wh = hpf->slider.getWidth();
    // limit keeps each knob's right side within rightEdge.
    const int limit = rightEdge - wh;
    const int s = bright->slider.getX() + wh;
    int end = xh + 3;
    double step = 1.0;

    // When Bright's right side lies at least 3 pixels right of HPF's left, the four knobs spread
    // evenly between the two, capped at limit. At the default size HPF is at 218 and Bright ends
    // at 550, so step = 332 / 3 ≈ 110.67. Otherwise step stays 1.
    if (s >= xh + 3)
    {
        end = juce::jmin (s, limit);
        step = (double) (end - xh) / 3.0;
    }

    const int left = juce::jmin (xh + 10, limit);
    const int rightX = juce::jmin (end + 10, limit);
    // At the default size the four knobs land at 228, 339, 449 and 560.
    const std::pair<ParamKnob*, int> spread[] { { hpf, left },
                                                { c3, roundHalfAway (left + step) },
                                                { c6, roundHalfAway (left + 2.0 * step) },
                                                { bright, rightX } };

    for (const auto& [knob, kx] : spread)
    {
        knob->slider.setBounds (kx, yh, knob->slider.getWidth(), knob->slider.getHeight());
        auto& label = knob->nameLabel;
        // Each label keeps its width and y and is re-centred on its moved knob.
        label.setBounds (kx + (wh - label.getWidth()) / 2, label.getY(), label.getWidth(), label.getHeight());
        knob->valueLabel.setBounds (0, 0, 0, 0);
    }

    auto* delay = find (ID::RPIN6);
    auto* feedback = find (ID::FEEDBACK);

    if (delay == nullptr || feedback == nullptr)
        return;

    const int wr = delay->slider.getWidth(), hr = delay->slider.getHeight();
    // At the default size this is max(78 + 22, 108) = 108, the y resized gave the delay knob.
    const int Y = juce::jmax (top + 22, delay->slider.getY());
    const auto centre = [] (const ParamKnob* k) { return k->slider.getX() + k->slider.getWidth() / 2; };
    // An x of 19 or less becomes 20; larger values are capped so the knob's right edge stays
    // within rightEdge.
    const auto fit = [&] (int x) { return x <= 19 ? 20 : juce::jmin (x, rightEdge - wr); };

    // Delay centres over HPF and DSM, Feedback over Demod and Bright. At the default size the
    // centres 259 and 370 give (259 + 370) / 2 − 56 = 258, and 480 and 591 give 479.
    const std::pair<ParamKnob*, int> bigPlaces[] { { delay, fit ((centre (hpf) + centre (c3)) / 2 - wr / 2) },
                                                   { feedback, fit ((centre (c6) + centre (bright)) / 2 - wr / 2) } };

    for (const auto& [knob, kx] : bigPlaces)
    {
        knob->slider.setBounds (kx, Y, wr, hr);
        // The 152-pixel name label is centred under the knob, 20 pixels left of it, and overlaps
        // the knob's bottom by 5 pixels.
        knob->nameLabel.setBounds (kx + (wr - 152) / 2, Y + hr - 5, 152, 16);
        knob->valueLabel.setBounds (0, 0, 0, 0);
    }
}

void PT2399EffectEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBackgroundColour);
}

//==============================================================================
void PT2399EffectEditor::setScaleFactor (float newScale)
{
    // A host's figure is taken within reason: a window thousands of times too large would ask
    // the window system for more memory than any display has pixels.
    hostScale = std::isfinite (newScale) && newScale > 0.0f ? juce::jlimit (kMinHostScale, kMaxHostScale, newScale) : 1.0f;
    // Reapplies at once with the current zoom, so the two factors multiply.
    applyScale();
}

void PT2399EffectEditor::applyScale()
{
    // For example, a host scale of 1.5 at 125 percent zoom gives 1.875.
    AudioProcessorEditor::setScaleFactor (hostScale * (float) zoomPercent / 100.0f);
}

void PT2399EffectEditor::setZoom (int percent)
{
    // An unchanged zoom neither saves nor rescales.
    if (percent == zoomPercent)
        return;

    zoomPercent = percent;
    pt2399vst::zoom::save (zoomPercent);
    applyScale();
}

juce::PopupMenu PT2399EffectEditor::createZoomMenu()
{
    juce::PopupMenu menu;

    // Each item's id is its percentage, and the current step is ticked.
    for (const auto step : pt2399vst::zoom::steps)
        menu.addItem (step, juce::String (step) + "%", true, step == zoomPercent);

    return menu;
}

void PT2399EffectEditor::mouseDown (const juce::MouseEvent& e)
{
    // Taking focus on every click lets keyPressed receive the zoom and tap keys.
    grabKeyboardFocus();

    if (! e.mods.isPopupMenu() || e.eventComponent != this)
        return;

    // As with the learn menus, the SafePointer drops a choice that arrives after the editor is
    // gone.
    createPanelMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                     [safe = juce::Component::SafePointer<PT2399EffectEditor> (this)] (int chosen) {
                                         if (safe != nullptr)
                                             safe->panelMenuChosen (chosen);
                                     });
}

bool PT2399EffectEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    // A plain or shifted T taps the tempo; with Ctrl, Alt or Command held, the key is left for
    // other handlers.
    if (! modifiers.isCtrlDown() && ! modifiers.isAltDown() && ! modifiers.isCommandDown()
        && (key.getTextCharacter() == 't' || key.getTextCharacter() == 'T'))
    {
        tapTempo();
        return true;
    }

    // Zoom keys need Ctrl. Returning false lets any other key pass on to the parent or host.
    if (! modifiers.isCtrlDown())
        return false;

    const auto code = key.getKeyCode();

    // '=' counts as plus, so the key can be pressed without Shift.
    if (code == '+' || code == '=' || code == juce::KeyPress::numberPadAdd)
        setZoom (pt2399vst::zoom::stepFrom (zoomPercent, +1));
    else if (code == '-' || code == juce::KeyPress::numberPadSubtract)
        setZoom (pt2399vst::zoom::stepFrom (zoomPercent, -1));
    else if (code == '0' || code == juce::KeyPress::numberPad0)
        setZoom (pt2399vst::zoom::normal);
    else
        return false;

    return true;
}

//==============================================================================
void PT2399EffectEditor::tick()
{
    showPendingTooltip (millisecondCounter());
    note.tick (millisecondCounter());
    drainTitleDots();

    for (auto& knob : knobs)
        refreshKnobLabel (*knob);

    refreshCpuLabel();
}

void PT2399EffectEditor::drainTitleDots()
{
    // Every point scrolls in a column of its own, in order, so the trace moves one column per
    // millisecond of audio however many points a frame finds waiting.
    float point = 0.0f;

    // Pops until the processor's queue is empty.
    while (effectProcessor.popScopePoint (point))
        titleDots.scrollIn (TitleDots::rowFor (point));

    // Only the dots whose look changed since the last frame are repainted: a quiet trace, held
    // in the middle row, repaints nothing.
    if (titleDots.history() == shownDotHistory)
        return;

    titleDots.repaintChangesSince (shownDotHistory);
    // Stored after repainting, so the next frame compares against what is now on screen.
    shownDotHistory = titleDots.history();
}

void PT2399EffectEditor::refreshKnobLabel (ParamKnob& knob)
{
    // The value handler and typed entry write the labels as they happen; a frame only catches
    // what reached the slider otherwise, so a value already shown costs a comparison.
    if (knob.shownValue.has_value() && juce::exactlyEqual (*knob.shownValue, knob.slider.getValue()))
        return;

    updateKnobLabel (knob);
}

void PT2399EffectEditor::refreshCpuLabel()
{
    const auto load = effectProcessor.getCpuLoadPercent();
    // A non-finite load shows as 0 percent, and 12.5 shows as 13.
    const int percent = std::isfinite (load) ? roundHalfAway (load) : 0;

    // The label's text is set only when the whole percentage changes.
    if (shownCpuPercent == percent)
        return;

    shownCpuPercent = percent;
    cpuLabel.setText ("CPU: " + juce::String (percent) + "%", juce::dontSendNotification);
}

void PT2399EffectEditor::knobValueChanged (ParamKnob& knob)
{
    // snappingToZero marks the nested call made by the snap below, so that call only refreshes the
    // label instead of snapping again.
    if (snappingToZero || ! isLevelId (knob.paramId))
    {
        updateKnobLabel (knob);
        return;
    }

    // For example, a value of 0.6 dB or −0.8 dB snaps to 0, while 0.81 dB stays where it is.
    if (std::abs (knob.slider.getValue()) <= kLevelDetentDb)
    {
        const juce::ScopedValueSetter<bool> snapping (snappingToZero, true);
        knob.slider.setValue (0.0, juce::sendNotificationSync);

        // When the value came in from the parameter (the attachment echoing a drag in single
        // precision, a preset, a host), the attachment is still inside its own update and lets
        // the slider's move pass unwritten; write the parameter so that both agree on 0 dB.
        if (auto* parameter = effectProcessor.parameters.getParameter (knob.paramId))
            if (! juce::exactlyEqual (parameter->convertFrom0to1 (parameter->getValue()), 0.0f))
                setParameterPlainValue (knob.paramId, 0.0f);
    }

    // A slider already at exactly 0 dB does not call back from the snap; refresh its label here.
    updateKnobLabel (knob);
}

void PT2399EffectEditor::setParameterPlainValue (const juce::String& paramId, float plainValue)
{
    // Writes the value in the parameter's own units, as knobValueChanged relies on when it writes
    // 0 dB.
    pt2399vst::setParameterPlainValue (effectProcessor.parameters, paramId, plainValue);
}

void PT2399EffectEditor::applyPresetByIndex (int index)
{
    // A negative index clamps to the first preset.
    currentPresetIndex = juce::jmax (index, 0);
    // Clears shownUserPreset because a built-in preset now applies.
    shownUserPreset.clear();

    // Defaults first, then the preset's own writes: a preset is a complete state.
    pt2399vst::applyPreset (effectProcessor, effectProcessor.parameters, currentPresetIndex);

    presetNameLabel.setText (pt2399vst::presetName (currentPresetIndex), juce::dontSendNotification);

    // Runs after applyPreset, so each label reads the slider value the preset left.
    for (auto& knob : knobs)
        updateKnobLabel (*knob);
}
