// What the built QORB.vst3 tells a host about each parameter through the VST3 controller itself:
// the flags and step counts decide whether a host draws a list, a switch or a fader, and how it
// draws and plays the parameter's automation.
#include <gtest/gtest.h>

#include "../support/ParameterTable.h"
#include "PluginHost.h"
#include "support/Bundles.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

namespace
{
using namespace Steinberg;

const auto& vst3Bundle = qorbtest::vst3Bundle();

/** The plug-in's IComponent, as the framework's host holds it. */
struct ComponentVisitor : juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    Vst::IComponent* component = nullptr;
};

/** A second edit controller of the same plug-in, made by the bundle's own factory and connected
    to the loaded component the way a host connects them, so its parameter information is what
    any host reads. */
class Controller
{
public:
    Controller (const juce::File& module, Vst::IComponent& component)
    {
        // The framework's host has loaded the module already: this only finds it.
        library = dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return;
        using GetFactory = IPluginFactory* (*) ();
        const auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
        TUID controllerClass {};
        if (getFactory == nullptr || component.getControllerClassId (controllerClass) != kResultOk)
            return;
        factory = getFactory();
        void* made = nullptr;
        if (factory == nullptr || factory->createInstance (controllerClass, Vst::IEditController::iid, &made) != kResultOk)
            return;
        controller = static_cast<Vst::IEditController*> (made);
        controller->initialize (nullptr);

        FUnknownPtr<Vst::IConnectionPoint> ours (controller), theirs (&component);
        if (ours != nullptr && theirs != nullptr && ours->connect (theirs) == kResultOk)
            connected = theirs;
    }

    ~Controller()
    {
        if (controller != nullptr)
        {
            if (connected != nullptr)
                FUnknownPtr<Vst::IConnectionPoint> (controller)->disconnect (connected);
            controller->terminate();
            controller->release();
        }
        if (factory != nullptr)
            factory->release();
        if (library != nullptr)
            dlclose (library);
    }

    Vst::IEditController* get() const { return controller; }

private:
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* connected = nullptr;
};

juce::File moduleOf (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}
} // namespace

// A selector (the modes, oversampling, hardness) is a list of its named values: hosts offer the
// names and step its automation from one to the next. A switch stays a two-step toggle, a fader
// continuous, and the wrapper's bypass a bypass.
TEST (Vst3ParameterInfo, SelectorsAreListsSwitchesTogglesAndFadersContinuous)
{
    juce::String error;
    auto plugin = qorbhost::loadPlugin (vst3Bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ComponentVisitor visitor;
    plugin->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);

    {
        Controller controller (moduleOf (vst3Bundle), *visitor.component);
        auto* edit = controller.get();
        ASSERT_NE (edit, nullptr);
        ASSERT_EQ (edit->getParameterCount(), (int32) std::size (expectedParameters) + 1);

        for (int i = 0; i < (int) std::size (expectedParameters); ++i)
        {
            const auto& e = expectedParameters[i];
            SCOPED_TRACE (e.id);
            Vst::ParameterInfo info {};
            ASSERT_EQ (edit->getParameterInfo (i, info), kResultOk);
            const auto steps = e.isInt ? (int) (e.maximum - e.minimum) + 1 : 0;
            EXPECT_EQ (info.stepCount, e.isInt ? steps - 1 : 0);
            EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsList) != 0, steps > 2);
            EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);
            EXPECT_EQ (info.flags & (Vst::ParameterInfo::kIsReadOnly | Vst::ParameterInfo::kIsBypass), 0);

            // The list a host builds reads the value at each step: every entry is its name.
            for (int v = 0; v < steps; ++v)
            {
                Vst::String128 text {};
                ASSERT_EQ (edit->getParamStringByValue (info.id, (double) v / (double) (steps - 1), text), kResultOk);
                EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text))),
                           juce::String (expectedValueText (e.id, v)));
            }
        }

        Vst::ParameterInfo bypass {};
        ASSERT_EQ (edit->getParameterInfo ((int32) std::size (expectedParameters), bypass), kResultOk);
        EXPECT_NE (bypass.flags & Vst::ParameterInfo::kIsBypass, 0);
        EXPECT_EQ (bypass.flags & Vst::ParameterInfo::kIsList, 0);
        EXPECT_EQ (bypass.stepCount, 1);
    }
    plugin.reset();
    qorbhost::pumpMessages (50);
}
