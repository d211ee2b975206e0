// Test entry point: JUCE's GUI initialiser around GoogleTest, safe on a bare X server.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI init;
    return RUN_ALL_TESTS();
}
