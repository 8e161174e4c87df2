/*
 * Draws vertical sliders as a thumb picked from a film strip over a centred track image.
 * Horizontal styles, or a strip with no usable frames, go to the stock LookAndFeel_V4 drawing.
 * Both track and thumb prefer the image denseFrame returns from the panel art cache and crop from
 * the plain images only when that image is invalid.
 */
#include "editor/PT2399EffectEditor.h"

#include "editor/FilmStripFrames.h"

PT2399EffectEditor::FilmStripSliderLookAndFeel::~FilmStripSliderLookAndFeel() = default;

void PT2399EffectEditor::FilmStripSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width,
                                                                       int height, float sliderPos, float minSliderPos,
                                                                       float maxSliderPos,
                                                                       juce::Slider::SliderStyle style,
                                                                       juce::Slider& slider)
{
    // Bar-style vertical sliders are drawn with the film strip too.
    const auto vertical = style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical;

    if (! filmStrip.isValid() || numFrames <= 0 || frameHeight <= 0 || ! vertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    using Art = PanelArtCache::Art;

    if (trackImage.isValid())
    {
        const auto tw = trackImage.getWidth(), th = trackImage.getHeight();
        // The track keeps its own pixel size, centred in the slider's area rather than scaled to
        // it.
        const auto tx = x + (width - tw) / 2, ty = y + (height - th) / 2;

        if (const auto dense = pt2399vst::denseFrame (g, panelArt, Art::sliderTrack, 0, { tw, th }); dense.isValid())
            g.drawImage (dense, tx, ty, tw, th, 0, 0, dense.getWidth(), dense.getHeight());
        else
            g.drawImage (trackImage, tx, ty, tw, th, 0, 0, tw, th);
    }

    // The frame follows the slider's own value mapping (skew included), not the
    // pixel positions the layout passes in.
    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    // With 64 frames, a proportion of 0.5 gives 0.5 * 63 = 31.5, which rounds to frame 32.
    const auto frame = pt2399vst::frameForProportion (proportion, numFrames);

    const auto stripWidth = filmStrip.getWidth();
    // The frame can shrink to fit the area but never grows past the strip's width or one frame's
    // height.
    const auto dw = juce::jmin (width, stripWidth);
    const auto dh = juce::jmin (height, frameHeight);
    const auto fx = x + (width - dw) / 2, fy = y + (height - dh) / 2;

    // Drawn over the area the frame is squeezed into, as the strip's frame is.
    if (const auto dense = pt2399vst::denseFrame (g, panelArt, Art::sliderThumb, frame, { dw, dh }); dense.isValid())
        g.drawImage (dense, fx, fy, dw, dh, 0, 0, dense.getWidth(), dense.getHeight());
    else
        g.drawImage (filmStrip, fx, fy, dw, dh, 0, frame * frameHeight, stripWidth, frameHeight);
}
