// Entry point of VELIO Manager: hands JUCE the application factory.
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class EmptyWindow : public juce::DocumentWindow
{
public:
    explicit EmptyWindow (const juce::String& name)
        : DocumentWindow (name, juce::Colour (0xFFC8C8C8), DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setResizable (false, false);
        centreWithSize (835, 410);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};
} // namespace

class ORVELD_QK3_Application : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "VELIO Manager"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<EmptyWindow> (getApplicationName());
    }
    void shutdown() override { mainWindow = nullptr; }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<EmptyWindow> mainWindow;
};

START_JUCE_APPLICATION (ORVELD_QK3_Application)
