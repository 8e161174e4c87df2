#include "EditorTestSupport.h"
#include "editor/EditorZoom.h"
#include "editor/FilmStripFrames.h"
#include "editor/PanelArt.h"
#include "plugin/ParamIDs.h"

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>

// The editor away from one pixel per point: its pictures drawn at the display's density, and the
// zoom a user chooses, keeps and steps through.

namespace
{
namespace ID = pt2399vst::ParamID;
using Access = PT2399EffectEditorTestAccess;
using Art = PanelArtCache::Art;

const juce::Colour kBackground (0xffcacaca);

// Delivers what the message queue holds until the editor's background frames have all arrived.
bool waitForFrames (PanelArtCache& cache)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;

    while (cache.drawing())
    {
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
    }

    return true;
}

struct Difference
{
    double mean = 0.0; // per channel, over the compared pixels
    int worst = 0;

    // What anti-aliasing may leave between two drawings of the same picture.
    bool isSmall() const { return mean <= 0.5 && worst <= 24; }
};

std::ostream& operator<< (std::ostream& os, const Difference& d) { return os << "mean " << d.mean << ", worst " << d.worst; }

// Compares an area of the drawn editor with the expected picture, pixel for pixel, over the pixels
// the mask keeps.
Difference compare (const juce::Image& drawn, juce::Point<int> at, const juce::Image& expected,
                    const std::function<bool (int, int)>& mask = {})
{
    Difference d;
    long long sum = 0, count = 0;

    for (int y = 0; y < expected.getHeight(); ++y)
    {
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            if (mask != nullptr && ! mask (x, y))
                continue;

            const auto a = drawn.getPixelAt (at.x + x, at.y + y), b = expected.getPixelAt (x, y);

            for (const auto diff : { a.getRed() - b.getRed(), a.getGreen() - b.getGreen(), a.getBlue() - b.getBlue() })
            {
                sum += std::abs (diff);
                d.worst = std::max (d.worst, std::abs (diff));
            }

            count += 3;
        }
    }

    d.mean = count > 0 ? (double) sum / (double) count : 255.0;
    return d;
}

// A frame as the panel shows it: over the background colour.
juce::Image onPanel (const juce::Image& frame)
{
    juce::Image image (juce::Image::RGB, frame.getWidth(), frame.getHeight(), false, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (kBackground);
    g.drawImageAt (frame, 0, 0);
    return image;
}

struct ScaleFixture : ::testing::Test
{
    ScaleFixture()
    {
        // Editors read the zoom when they open; each test starts from no file at all.
        pt2399vst::zoom::settingsFile().deleteFile();
    }

    ~ScaleFixture() override { pt2399vst::zoom::settingsFile().deleteFile(); }

    PT2399EffectDSMProcessor processor;
};

struct ScaledEditor : ScaleFixture
{
    std::unique_ptr<PT2399EffectEditor> editor = std::make_unique<PT2399EffectEditor> (processor);
    Access access { *editor };

    // The whole editor drawn at a density, once its knob frames have arrived.
    juce::Image drawAt (float scale)
    {
        editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        EXPECT_TRUE (waitForFrames (access.panelArt()));
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    }

    // The same with the looks cut off from the frames drawn at density: the 1x strips stretched.
    juce::Image drawStretchedAt (float scale)
    {
        std::vector<std::pair<PanelArtCache**, PanelArtCache*>> saved;
        const auto cut = [&saved] (PanelArtCache*& pointer) { saved.emplace_back (&pointer, pointer); pointer = nullptr; };

        for (auto& knob : access.knobs())
        {
            auto& look = knob->slider.getLookAndFeel();
            if (auto* k = dynamic_cast<PT2399EffectEditor::FilmStripLookAndFeel*> (&look)) cut (k->panelArt);
            if (auto* s = dynamic_cast<PT2399EffectEditor::FilmStripSliderLookAndFeel*> (&look)) cut (s->panelArt);
        }

        for (auto* button : { &access.boostButton(), &access.passthroughButton() })
            if (auto* t = dynamic_cast<PT2399EffectEditor::FilmStripToggleButtonLookAndFeel*> (&button->getLookAndFeel()))
                cut (t->panelArt);

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);

        // Looks are shared between controls: put back in reverse, so the first value saved stands.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            *it->first = it->second;

        return image;
    }

    int frameOf (juce::Slider& slider, int numFrames)
    {
        return pt2399vst::frameForProportion ((float) slider.valueToProportionOfLength (slider.getValue()), numFrames);
    }
};

// One control of the panel, its picture as the look draws it natively at a scale, and the part
// of it to compare (the small knobs' scale arc is drawn over the frame, so only the knob counts).
struct Expectation
{
    juce::String what;
    juce::Point<int> at;
    juce::Image expected;
    std::function<bool (int, int)> mask;
};

Expectation knobAt (juce::Slider& slider, Art art, float scale, int frame)
{
    const auto size = juce::jmin (slider.getWidth(), slider.getHeight());
    const auto edge = pt2399vst::art::pixelsFor ((float) size, scale);
    const auto topLeft = (slider.getBounds().getTopLeft() + juce::Point<int> ((slider.getWidth() - size) / 2, (slider.getHeight() - size) / 2)).toFloat() * scale;
    const auto inner = (0.5f * (float) size - 7.0f) * scale;

    return { slider.getComponentID() + " frame " + juce::String (frame), topLeft.roundToInt(),
             onPanel (PanelArtCache::render (art, frame, edge, edge)),
             [edge, inner] (int x, int y) { return juce::square ((float) x + 0.5f - 0.5f * (float) edge) + juce::square ((float) y + 0.5f - 0.5f * (float) edge) < inner * inner; } };
}

Expectation faderAt (juce::Slider& slider, float scale, int frame)
{
    namespace art = pt2399vst::art;

    // Where the look is asked to draw: the slider less its thumb's margins, the track centred in
    // it at its own size and the thumb's frame squeezed to fit, as at one pixel per point.
    const auto area = slider.getLookAndFeel().getSliderLayout (slider).sliderBounds;
    const auto dw = juce::jmin (area.getWidth(), art::sliderThumbWidth), dh = juce::jmin (area.getHeight(), art::sliderThumbFrameHeight);
    const auto frameAt = area.getTopLeft() + juce::Point<int> ((area.getWidth() - dw) / 2, (area.getHeight() - dh) / 2);
    const auto trackAt = area.getTopLeft() + juce::Point<int> ((area.getWidth() - art::sliderTrackWidth) / 2, (area.getHeight() - art::sliderTrackHeight) / 2);
    const auto px = [scale] (int length) { return art::pixelsFor ((float) length, scale); };
    const auto at = [scale] (juce::Point<int> p) { return (p.toFloat() * scale).roundToInt(); };

    juce::Image expected (juce::Image::RGB, px (slider.getWidth()), px (slider.getHeight()), false, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        g.fillAll (kBackground);
        g.drawImageAt (PanelArtCache::render (Art::sliderTrack, 0, px (art::sliderTrackWidth), px (art::sliderTrackHeight)),
                       at (trackAt).x, at (trackAt).y);
        g.drawImageAt (PanelArtCache::render (Art::sliderThumb, frame, px (dw), px (dh)), at (frameAt).x, at (frameAt).y);
    }

    return { slider.getComponentID() + " frame " + juce::String (frame),
             (slider.getBounds().getTopLeft().toFloat() * scale).roundToInt(), expected, {} };
}

Expectation switchAt (juce::Button& button, float scale, int frame)
{
    const auto w = pt2399vst::art::pixelsFor ((float) button.getWidth(), scale);
    const auto h = pt2399vst::art::pixelsFor ((float) button.getHeight(), scale);
    return { "switch frame " + juce::String (frame), (button.getBounds().getTopLeft().toFloat() * scale).roundToInt(),
             onPanel (PanelArtCache::render (Art::switchRocker, frame, w, h)), {} };
}
} // namespace

TEST_F (ScaledEditor, PicturesAreDrawnAtTheDisplaysDensityNotStretched)
{
    auto& delay = access.knob (ID::RPIN6).slider;
    auto& hpf = access.knob (ID::FEEDBACK_HPF).slider;
    auto& wet = access.knob (ID::WET_LEVEL).slider;
    auto& boost = access.boostButton();

    // Each control at a few positions: the ends and somewhere between.
    for (const auto proportion : { 0.0, 0.37, 1.0 })
    {
        for (auto* slider : { &delay, &hpf, &wet })
            slider->setValue (slider->proportionOfLengthToValue (proportion), juce::sendNotificationSync);

        boost.setToggleState (proportion > 0.5, juce::sendNotificationSync);

        for (const auto scale : { 2.0f, 3.0f })
        {
            const auto drawn = drawAt (scale);
            const auto stretched = drawStretchedAt (scale);

            const std::vector<Expectation> expectations {
                knobAt (delay, Art::bigKnob, scale, frameOf (delay, pt2399vst::art::knobFrames)),
                knobAt (hpf, Art::smallKnob, scale, frameOf (hpf, pt2399vst::art::knobFrames)),
                faderAt (wet, scale, frameOf (wet, pt2399vst::art::sliderThumbFrames)),
                switchAt (boost, scale, boost.getToggleState() ? 1 : 0),
            };

            for (const auto& e : expectations)
            {
                const auto native = compare (drawn, e.at, e.expected, e.mask);
                EXPECT_TRUE (native.isSmall()) << e.what << " at " << scale << "x: " << native;

                const auto fromOneX = compare (stretched, e.at, e.expected, e.mask);
                EXPECT_FALSE (fromOneX.isSmall()) << e.what << " at " << scale << "x, 1x frame stretched: " << fromOneX;
            }
        }
    }
}

TEST_F (ScaledEditor, OnePixelPerPointDrawsFromTheCommittedStripsAlone)
{
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_FALSE (access.panelArt().drawing());
    EXPECT_EQ (access.panelArt().bytesHeld(), 0u);
}

TEST_F (ScaledEditor, FramesHeldStayWithinTheBudgetHoweverFarTheKnobsTurn)
{
    auto& delay = access.knob (ID::RPIN6).slider;

    for (int step = 0; step <= 16; ++step)
    {
        delay.setValue (delay.proportionOfLengthToValue (step / 16.0), juce::sendNotificationSync);
        drawAt (3.0f);
        EXPECT_LE (access.panelArt().bytesHeld(), PanelArtCache::byteBudget);
    }
}

// Knob frames are drawn on the cache's own threads and handed to the message thread; an editor
// closed while they are being drawn stops them, and what they post finds nothing to deliver to.
// (Named for the thread-sanitizer run, which takes the tests where threads meet.)
TEST_F (ScaleFixture, ConcurrentKnobFramesEndWithTheEditorThatAskedForThem)
{
    for (int round = 0; round < 6; ++round)
    {
        auto editor = std::make_unique<PT2399EffectEditor> (processor);
        Access access (*editor);

        // Asks for every knob's frame and its neighbours at 3x, and lets some of them arrive.
        editor->createComponentSnapshot (editor->getLocalBounds(), true, 3.0f);
        for (int i = 0; i < round * 4; ++i)
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);

        editor.reset();

        // What was posted meanwhile is delivered to no one.
        while (juce::detail::dispatchNextMessageOnSystemQueue (true)) {}
    }

    // A cache left alone finishes everything it was asked for.
    auto editor = std::make_unique<PT2399EffectEditor> (processor);
    Access access (*editor);
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    EXPECT_TRUE (waitForFrames (access.panelArt()));
    EXPECT_GT (access.panelArt().bytesHeld(), 0u);
}

//==============================================================================
TEST_F (ScaledEditor, ZoomMenuListsTheSizesInOrderAndTicksTheCurrentOne)
{
    const auto itemsOf = [] (const juce::PopupMenu& menu) {
        juce::StringArray texts, ticked;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            texts.add (it.getItem().text);
            if (it.getItem().isTicked)
                ticked.add (it.getItem().text);
        }
        return std::pair { texts, ticked };
    };

    const juce::StringArray sizes { "75%", "100%", "125%", "150%", "200%", "250%", "300%" };

    auto [texts, ticked] = itemsOf (access.zoomMenu());
    EXPECT_EQ (texts, sizes);
    EXPECT_EQ (ticked, juce::StringArray { "100%" });

    access.chooseZoom (250);
    std::tie (texts, ticked) = itemsOf (access.zoomMenu());
    EXPECT_EQ (ticked, juce::StringArray { "250%" });
}

TEST_F (ScaledEditor, ZoomScalesTheWholePanelTimesTheHostsScale)
{
    juce::Component holder;
    holder.addAndMakeVisible (*editor);

    const auto sizeInHolder = [&] { return holder.getLocalArea (editor.get(), editor->getLocalBounds()); };
    EXPECT_EQ (sizeInHolder(), juce::Rectangle<int> (0, 0, 678, 340));

    access.chooseZoom (200);
    EXPECT_EQ (sizeInHolder(), juce::Rectangle<int> (0, 0, 1356, 680));
    EXPECT_EQ (editor->getBounds().getWidth(), 678) << "the layout keeps its own coordinates";

    access.chooseZoom (75);
    EXPECT_EQ (sizeInHolder().getWidth(), 509);

    // A host's content scale multiplies the user's zoom, and leaves it as the user chose it.
    access.chooseZoom (150);
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (sizeInHolder(), juce::Rectangle<int> (0, 0, 2034, 1020));
    EXPECT_EQ (editor->getZoomPercent(), 150);

    editor->setScaleFactor (1.0f);
    EXPECT_EQ (sizeInHolder(), juce::Rectangle<int> (0, 0, 1017, 510));
}

TEST_F (ScaledEditor, AHostsScaleIsTakenWithinReason)
{
    struct Row { float given, applied; };
    const Row rows[] {
        { 2.0f, 2.0f }, { 0.5f, 0.5f }, { 1.0e9f, 8.0f }, { 0.001f, 0.25f },
        { 0.0f, 1.0f }, { -2.0f, 1.0f }, { std::numeric_limits<float>::quiet_NaN(), 1.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },
    };

    for (const auto& r : rows)
    {
        editor->setScaleFactor (r.given);
        EXPECT_FLOAT_EQ (editor->getTransform().getScaleFactor(), r.applied) << r.given;
    }
}

TEST_F (ScaledEditor, KeysStepTheZoomUpDownAndBack)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    struct Row { juce::KeyPress key; int expected; };
    const Row rows[] {
        { juce::KeyPress ('=', ctrl, '='), 125 },
        { juce::KeyPress ('+', ctrl | juce::ModifierKeys::shiftModifier, '+'), 150 },
        { juce::KeyPress (juce::KeyPress::numberPadAdd, ctrl, 0), 200 },
        { juce::KeyPress ('-', ctrl, '-'), 150 },
        { juce::KeyPress ('0', ctrl, '0'), 100 },
        { juce::KeyPress ('-', ctrl, '-'), 75 },
        { juce::KeyPress ('-', ctrl, '-'), 75 },
    };

    for (const auto& r : rows)
    {
        EXPECT_TRUE (editor->keyPressed (r.key)) << r.key.getTextDescription();
        EXPECT_EQ (editor->getZoomPercent(), r.expected) << r.key.getTextDescription();
    }

    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('=', 0, '='))) << "without Ctrl a key is not the zoom's";
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', ctrl, 'a')));
    EXPECT_EQ (editor->getZoomPercent(), 75);
}

TEST_F (ScaleFixture, ChosenZoomOpensEveryNewEditorAndInstance)
{
    {
        PT2399EffectEditor editor (processor);
        Access (editor).chooseZoom (200);
    }

    PT2399EffectEditor reopened (processor);
    EXPECT_EQ (reopened.getZoomPercent(), 200);
    EXPECT_FLOAT_EQ (reopened.getTransform().getScaleFactor(), 2.0f);

    PT2399EffectDSMProcessor another;
    PT2399EffectEditor ofAnother (another);
    EXPECT_EQ (ofAnother.getZoomPercent(), 200);

    // Not part of the plug-in's state: a state saved at 200% is the state saved at 100%.
    juce::MemoryBlock zoomed, plain;
    processor.getStateInformation (zoomed);
    Access (reopened).chooseZoom (100);
    processor.getStateInformation (plain);
    EXPECT_EQ (zoomed, plain);
}

TEST_F (ScaleFixture, DamagedOrHostileZoomFileOpensAt100AndIsMendedOnTheNextChange)
{
    const auto file = pt2399vst::zoom::settingsFile();

    struct Row
    {
        const char* what;
        std::function<void()> make;
        bool mendable;
    };

    const auto write = [file] (const juce::String& text) {
        return [file, text] { file.getParentDirectory().createDirectory(); file.replaceWithText (text); };
    };

    const Row rows[] {
        { "garbage", write ("\x01\xff\xfe zoom?"), true },
        { "empty", write (""), true },
        { "not a step", write ("zoom=110\n"), true },
        { "too large a step", write ("zoom=999999999999\n"), true },
        { "not digits", write ("zoom=2e2\n"), true },
        { "a second line damaged", write ("zoom=200\nzoom=abc\n"), true },
        { "too large a file", write ("zoom=200\n" + juce::String::repeatedString ("#", 8000)), true },
        { "a folder in its place", [file] { file.deleteFile(); file.createDirectory(); }, false },
        { "a FIFO in its place", [file] { file.getParentDirectory().createDirectory(); mkfifo (file.getFullPathName().toRawUTF8(), 0600); }, true },
    };

    for (const auto& r : rows)
    {
        file.deleteRecursively();
        r.make();

        PT2399EffectEditor editor (processor);
        EXPECT_EQ (editor.getZoomPercent(), 100) << r.what;
        EXPECT_FLOAT_EQ (editor.getTransform().getScaleFactor(), 1.0f) << r.what;

        Access (editor).chooseZoom (150);
        EXPECT_EQ (editor.getZoomPercent(), 150) << r.what << ": the editor takes the zoom even where it cannot keep it";
        EXPECT_EQ (pt2399vst::zoom::load(), r.mendable ? 150 : 100) << r.what;
    }

    file.deleteRecursively();
}

TEST (EditorZoom, XdgConfigHomeNamesTheFolderUnlessUnsetOrRelative)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Row { const char* value; juce::File expected; };
    const Row rows[] {
        { "/tmp/elsewhere", juce::File ("/tmp/elsewhere/tarnwick/editor.conf") },
        { "", home.getChildFile (".config/tarnwick/editor.conf") },
        { "relative/config", home.getChildFile (".config/tarnwick/editor.conf") },
    };

    for (const auto& r : rows)
    {
        setenv ("XDG_CONFIG_HOME", r.value, 1);
        EXPECT_EQ (pt2399vst::zoom::settingsFile(), r.expected) << r.value;
    }

    setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
}

//==============================================================================
// At 200% the pointer's position, in the window's pixels, goes through the framework's own hit
// testing and the zoom's transform to whichever control lies under it, which then gets the
// press, drag and release there, as the existing editor tests give them at 100%.
struct ZoomedPointer : ScaledEditor
{
    ZoomedPointer()
    {
        access.chooseZoom (200);
        window.setSize (1356, 680);
        window.setVisible (true); // hit testing finds only what shows
        window.addAndMakeVisible (*editor);
    }

    // Presses at a point of the window, drags through the others, releases at the last; returns
    // the component that took it.
    juce::Component* gesture (std::initializer_list<juce::Point<float>> path)
    {
        const auto start = *path.begin();
        auto* target = window.getComponentAt (start.roundToInt());

        if (target == nullptr || target == &window)
            return nullptr;

        const auto now = juce::Time::getCurrentTime();
        const auto downAt = target->getLocalPoint (&window, start);
        const auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods, bool dragged) {
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), target->getLocalPoint (&window, at), mods,
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, target, target, now,
                                     downAt, now, 1, dragged);
        };

        const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
        target->mouseDown (event (start, held, false));

        for (auto it = path.begin() + 1; it != path.end(); ++it)
            target->mouseDrag (event (*it, held, true));

        target->mouseUp (event (*(path.end() - 1), {}, path.size() > 1));
        return target;
    }

    // The centre of a control as the window shows it.
    juce::Point<float> onWindow (juce::Component& c) { return window.getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat()); }

    float plain (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    juce::Component window;
};

TEST_F (ZoomedPointer, DraggingAKnobAndTypingIntoItsLabelHitTheControlUnderThePointer)
{
    auto& feedback = access.knob (ID::FEEDBACK).slider;
    ASSERT_EQ (onWindow (feedback), (feedback.getBounds().getCentre().toFloat() * 2.0f)) << "the zoom doubles every position";

    // A drag upwards from the feedback knob's centre turns that knob, and no other.
    const auto feedbackBefore = plain (ID::FEEDBACK), delayBefore = plain (ID::RPIN6);
    const auto centre = onWindow (feedback);
    EXPECT_EQ (gesture ({ centre, centre.translated (0.0f, -40.0f), centre.translated (0.0f, -120.0f) }), &feedback);
    EXPECT_GT (plain (ID::FEEDBACK), feedbackBefore);
    EXPECT_EQ (plain (ID::RPIN6), delayBefore);

    // The delay knob's label is what lies under the pointer at its zoomed place; its field, opened
    // as a click off screen cannot (a click checks the window it lands in), takes a typed value
    // for that knob.
    auto& label = access.knob (ID::RPIN6).nameLabel;
    EXPECT_EQ (window.getComponentAt (onWindow (label).roundToInt()), &label);
    editor_test::typeIntoLabel (label, "300 ms");

    EXPECT_NEAR (plain (ID::RPIN6), 23.59f, 0.01f) << "300 ms, typed into the delay knob's own label";
    EXPECT_EQ (label.getText(), "Delay (300 ms)");

    // The panel between the controls is the editor's own: its right-click opens the zoom menu.
    EXPECT_EQ (window.getComponentAt (juce::Point<int> (1250, 420)), editor.get());
}
