#include "editor/PT2399EffectEditor.h"

// The help bubble's show/hide state: a control the mouse rests on becomes pending, the
// timer shows its bubble a second later, and leaving the control cancels or hides it.

namespace
{
constexpr juce::uint32 kShowDelayMs = 1000;
constexpr int kGap = 8;          // between the bubble and its control
constexpr int kEdgeMargin = 6;   // kept free at the editor's edges
constexpr int kMinTopRoom = 5;   // a bubble whose top would be at or above this goes below instead
} // namespace

PT2399EffectEditor::KnobTooltipMouseListener::~KnobTooltipMouseListener() = default;

void PT2399EffectEditor::KnobTooltipMouseListener::mouseMove (const juce::MouseEvent& e) { hovered (e); }
void PT2399EffectEditor::KnobTooltipMouseListener::mouseEnter (const juce::MouseEvent& e) { hovered (e); }
void PT2399EffectEditor::KnobTooltipMouseListener::mouseDrag (const juce::MouseEvent& e) { hovered (e); }

void PT2399EffectEditor::KnobTooltipMouseListener::hovered (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    auto& ed = *editor;

    if (c == nullptr || ed.tooltipTexts.find (c) == ed.tooltipTexts.end())
        return;

    if (c == ed.activeTooltipTarget && ed.tooltipComponent.isVisible())
    {
        ed.updateTooltipPositionForComponent (*c);
        ed.tooltipComponent.toFront (false);
        return;
    }

    // Moving about inside a control must not keep postponing its bubble.
    if (ed.tooltipPending && c == ed.pendingTooltipTarget)
        return;

    ed.pendingTooltipTarget = c;
    ed.tooltipPending = true;
    ed.pendingTooltipShowTime = ed.millisecondCounter() + kShowDelayMs;
}

void PT2399EffectEditor::KnobTooltipMouseListener::mouseExit (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    auto& ed = *editor;

    if (c == nullptr)
        return;

    if (c == ed.pendingTooltipTarget)
    {
        ed.pendingTooltipTarget = nullptr;
        ed.tooltipPending = false;

        if (c != ed.activeTooltipTarget)
            return;
    }
    else if (c != ed.activeTooltipTarget)
    {
        return;
    }

    ed.tooltipPending = false;
    ed.activeTooltipTarget = nullptr;
    ed.pendingTooltipTarget = nullptr;
    ed.tooltipComponent.setVisible (false);
}

void PT2399EffectEditor::KnobTooltipMouseListener::mouseUp (const juce::MouseEvent& e)
{
    // The framework sends the release to the component that got the press, so a click that
    // starts on the preset name returns to the first preset wherever it ends.
    if (e.eventComponent == &editor->presetNameLabel)
        editor->applyPresetByIndex (0);
}

//==============================================================================
void PT2399EffectEditor::registerTooltip (juce::Component& control, const juce::String& text)
{
    control.addMouseListener (&tooltipMouseListener, false);
    tooltipTexts[&control] = text;
}

void PT2399EffectEditor::updateTooltipPositionForComponent (const juce::Component& target)
{
    const auto bw = tooltipComponent.getWidth(), bh = tooltipComponent.getHeight();
    const auto r = target.getBoundsInParent();

    auto bx = r.getX() + r.getWidth() / 2 - bw / 2;
    auto by = r.getY() - bh - kGap;

    if (by <= kMinTopRoom)
        by = r.getBottom() + kGap;

    bx = bx < kEdgeMargin ? kEdgeMargin : juce::jmin (bx, getWidth() - bw - kEdgeMargin);
    by = by < kEdgeMargin ? kEdgeMargin : juce::jmin (by, getHeight() - bh - kEdgeMargin);

    tooltipComponent.setBounds (bx, by, bw, bh);
}

void PT2399EffectEditor::showPendingTooltip (juce::uint32 now)
{
    if (! tooltipPending)
        return;

    if (pendingTooltipTarget == nullptr)
    {
        tooltipPending = false;
        return;
    }

    // Compared as a signed difference, so the millisecond counter wrapping round (every
    // 49.7 days) neither shows a bubble early nor holds it back.
    if ((juce::int32) (now - pendingTooltipShowTime) < 0)
        return;

    auto* target = pendingTooltipTarget;
    tooltipPending = false;
    pendingTooltipTarget = nullptr;

    const auto entry = tooltipTexts.find (target);
    if (entry == tooltipTexts.end())
        return;

    activeTooltipTarget = target;

    if (tooltipComponent.text != entry->second)
    {
        tooltipComponent.text = entry->second;
        tooltipComponent.updateSizeFromText();
        tooltipComponent.repaint();
    }

    tooltipComponent.setVisible (true);
    updateTooltipPositionForComponent (*target);
    tooltipComponent.toFront (false);
}
