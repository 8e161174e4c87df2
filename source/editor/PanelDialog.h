#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small question asked on the panel itself, in its own look: a name to type, or a yes to give.
// It lies over the whole panel while open, so nothing else can be changed under it, and lives
// inside the editor's window, where every host keeps it (a window of its own would not be).
class PanelDialog : public juce::Component
{
public:
    PanelDialog();
    ~PanelDialog() override;

    void setTypeface (juce::Typeface::Ptr);

    // Asks for a text. onAccept gets it trimmed and returns what is wrong with it, shown under the
    // field with the dialog left open, or nothing, and the dialog closes unless onAccept asked
    // another question meanwhile.
    void askForText (const juce::String& question, const juce::String& initialText, const juce::String& acceptLabel,
                     std::function<juce::String (const juce::String&)> onAccept);

    // Asks to confirm; onAccept runs only on the accepting button (or Return).
    void askToConfirm (const juce::String& question, const juce::String& acceptLabel, std::function<void()> onAccept);

    void dismiss();

    bool isAsking() const noexcept { return isVisible(); }
    juce::TextEditor& textField() noexcept { return field; }
    juce::String getProblemText() const { return problem.getText(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void open (const juce::String& question, const juce::String& acceptLabel, bool withField);
    void accept();
    void takeKeys();
    juce::Rectangle<int> boxBounds() const;

    // One thin outline whether or not the field has the keys: a repaint of part of the field
    // as the window takes the focus would otherwise leave it drawn half one way, half the other.
    struct FieldLook : juce::LookAndFeel_V4
    {
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    };

    FieldLook fieldLook; // declared before the field that draws with it
    juce::Label title, problem;
    juce::TextEditor field;
    juce::TextButton acceptButton, cancelButton { "Cancel" };
    std::function<juce::String (const juce::String&)> onAcceptText;
    std::function<void()> onConfirm;
    int questionsAsked = 0;

    JUCE_DECLARE_NON_COPYABLE (PanelDialog)
};
