/*
 * A question laid over the whole parent: a dark veil across its area, with a centred box holding a
 * title, an optional text field, a line for problems and two buttons. askForText and askToConfirm
 * each set one callback and clear the other, then open shows, lays out and focuses the dialog.
 * Return, Escape and the two buttons all end in accept or dismiss. questionsAsked counts every
 * opening, so accept can tell whether its own callback opened a new question that it must leave
 * alone.
 */
#include "editor/PanelDialog.h"

namespace
{
const juce::Colour kPanelColour (0xffcacaca);
const juce::Colour kVeilColour = juce::Colours::black.withAlpha (0.35f);
const juce::Colour kProblemColour (0xff8a1010);
// Inside the 12-point padding, a 132-high box leaves 108 points: 22 for the title, 4 gap, 26
// field, 20 problem line and 24 buttons, with 12 spare. Without the field, 96 leaves 72 for 22, 20
// and 24.
constexpr int kBoxWidth = 300, kBoxHeightWithField = 132, kBoxHeight = 96, kPad = 12;
} // namespace

void PanelDialog::FieldLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
    g.drawRect (0, 0, width, height);
}

PanelDialog::PanelDialog()
{
    // Needed so keyPressed sees Return and Escape when a confirmation has no field to hold the
    // keys.
    setWantsKeyboardFocus (true);

    for (auto* label : { &title, &problem })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::textColourId, juce::Colours::black);
        addAndMakeVisible (*label);
    }
    // Set after the loop so it overrides the black the loop gave both labels.
    problem.setColour (juce::Label::textColourId, kProblemColour);

    field.setLookAndFeel (&fieldLook);
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    field.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::black);
    field.setColour (juce::TextEditor::highlightColourId, juce::Colours::black.withAlpha (0.2f));
    field.setColour (juce::CaretComponent::caretColourId, juce::Colours::black);
    field.setIndents (6, 4);
    field.onReturnKey = [this] { accept(); };
    field.onEscapeKey = [this] { dismiss(); };
    // Any edit clears a problem shown for the previous text.
    field.onTextChange = [this] { problem.setText ({}, juce::dontSendNotification); };
    addAndMakeVisible (field);

    for (auto* button : { &acceptButton, &cancelButton })
    {
        button->setColour (juce::TextButton::buttonColourId, kPanelColour.brighter (0.15f));
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        // The default look takes a text button's border colour from this ComboBox ID.
        button->setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
        addAndMakeVisible (*button);
    }
    acceptButton.onClick = [this] { accept(); };
    cancelButton.onClick = [this] { dismiss(); };
}

PanelDialog::~PanelDialog()
{
    // Detaches the field from fieldLook, so nothing still draws with it once it is destroyed.
    field.setLookAndFeel (nullptr);
}

void PanelDialog::setTypeface (juce::Typeface::Ptr typeface)
{
    // With no typeface, the default font is used at the same height.
    const auto font = [&] (float height) {
        return typeface != nullptr ? juce::Font (juce::FontOptions (typeface).withHeight (height)) : juce::Font (juce::FontOptions (height));
    };
    title.setFont (font (15.0f));
    problem.setFont (font (12.5f));
    field.setFont (font (15.0f));
}

void PanelDialog::askForText (const juce::String& question, const juce::String& initialText, const juce::String& acceptLabel,
                              std::function<juce::String (const juce::String&)> onAccept)
{
    onAcceptText = std::move (onAccept);
    onConfirm = nullptr;
    // Setting the text without a notification leaves onTextChange silent. selectAll comes after
    // open, so typing replaces the initial text.
    field.setText (initialText, false);
    open (question, acceptLabel, true);
    field.selectAll();
}

void PanelDialog::askToConfirm (const juce::String& question, const juce::String& acceptLabel, std::function<void()> onAccept)
{
    onConfirm = std::move (onAccept);
    onAcceptText = nullptr;
    open (question, acceptLabel, false);
}

void PanelDialog::open (const juce::String& question, const juce::String& acceptLabel, bool withField)
{
    // Bumped on every opening, including one made from inside an accept callback.
    ++questionsAsked;
    title.setText (question, juce::dontSendNotification);
    problem.setText ({}, juce::dontSendNotification);
    acceptButton.setButtonText (acceptLabel);
    field.setVisible (withField);

    // Covering the parent's whole area is what lets the veil block clicks on everything under it.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());

    setVisible (true);
    toFront (false);
    // Called explicitly because the bounds may be unchanged while the field's visibility changed,
    // and then setBounds would not lay the children out again.
    resized();
    repaint();
    takeKeys();

    // Asked from a menu, which hands the keys back to whoever had them once its callbacks are
    // done: take them again after that.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PanelDialog> (this)] {
        // Does nothing if the dialog was deleted or dismissed before this message arrived.
        if (safe != nullptr && safe->isVisible())
            safe->takeKeys();
    });
}

void PanelDialog::takeKeys()
{
    // With a field, the keys go to the field. Otherwise the dialog takes them, so keyPressed
    // handles Return and Escape.
    if (field.isVisible())
        field.grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

void PanelDialog::dismiss()
{
    // Clearing both callbacks releases whatever they captured.
    setVisible (false);
    onAcceptText = nullptr;
    onConfirm = nullptr;
}

void PanelDialog::accept()
{
    const auto asked = questionsAsked;

    if (onConfirm != nullptr)
    {
        // The answer may ask another question; what is left open then is that one.
        auto confirmed = std::move (onConfirm);
        // Dismissing before the call means a question opened by the callback stays visible.
        dismiss();
        confirmed();
        return;
    }

    if (onAcceptText == nullptr)
        return;

    // A copy, so the function keeps running even if the callback opens another question that
    // replaces onAcceptText.
    auto callback = onAcceptText;
    const auto whatIsWrong = callback (field.getText().trim());

    // A new question is open: its problem line and visibility are left as they are.
    if (asked != questionsAsked)
        return;

    // An empty answer means the text was accepted.
    if (whatIsWrong.isNotEmpty())
        problem.setText (whatIsWrong, juce::dontSendNotification);
    else
        dismiss();
}

bool PanelDialog::keyPressed (const juce::KeyPress& key)
{
    // Only Return and Escape are consumed; any other key returns false and goes on to other
    // components.
    if (key == juce::KeyPress::returnKey)
        accept();
    else if (key == juce::KeyPress::escapeKey)
        dismiss();
    else
        return false;

    return true;
}

juce::Rectangle<int> PanelDialog::boxBounds() const
{
    // Depends on the field's visibility, so open sets that before resized and paint run.
    return getLocalBounds().withSizeKeepingCentre (kBoxWidth, field.isVisible() ? kBoxHeightWithField : kBoxHeight);
}

void PanelDialog::paint (juce::Graphics& g)
{
    g.fillAll (kVeilColour);

    const auto box = boxBounds();
    g.setColour (kPanelColour);
    g.fillRect (box);
    g.setColour (juce::Colours::black);
    g.drawRect (box, 1);
}

void PanelDialog::resized()
{
    auto box = boxBounds().reduced (kPad);

    title.setBounds (box.removeFromTop (22));
    if (field.isVisible())
    {
        box.removeFromTop (4);
        field.setBounds (box.removeFromTop (26));
    }
    problem.setBounds (box.removeFromTop (20));

    // The buttons are right-aligned: Cancel at the far right, an 8-point gap, then the accepting
    // button.
    auto buttons = box.removeFromBottom (24);
    cancelButton.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (8);
    acceptButton.setBounds (buttons.removeFromRight (80));
}
