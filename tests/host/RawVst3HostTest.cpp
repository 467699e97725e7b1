// The built Halvane.vst3 driven through its bare VST3 interfaces, the way a workstation that is
// not built on the framework drives it: the module's factory, a component and an edit controller
// connected directly, and a component handler of the test's own that records every call the
// plug-in makes into the host. A host chooses programs and restores states on threads of its
// own and tears an instance down in its own order (Ardour: deactivate, then terminate the
// controller, then the component); the plug-in may call the host only inside the host's calls.

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The SDK's interfaces have no virtual destructors: objects are released, never deleted through them.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace
{
using namespace Steinberg;
namespace Vst = Steinberg::Vst;

// Set while this thread is inside a call the test makes into the plug-in.
thread_local int insideHostCall = 0;

template <typename Call> auto hostCall (Call&& call)
{
    ++insideHostCall;
    auto result = call();
    --insideHostCall;
    return result;
}

// The host application the plug-in is initialised with; it makes nothing.
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Halvane test host";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IHostApplication::iid) ||
            FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Records what the plug-in tells the host, and every call that comes when the host did not
// ask: outside a call of the host's, or after the controller was terminated.
class RecordingHandler final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return record(); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        edits.push_back ({id, value});
        return record();
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return record(); }
    tresult PLUGIN_API restartComponent (int32) override
    {
        ++restarts;
        return record();
    }
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler::iid) ||
            FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    struct Edit
    {
        Vst::ParamID id;
        Vst::ParamValue value;
    };

    std::mutex mutex;
    std::vector<Edit> edits;
    std::atomic<int> restarts{0}, unasked{0}, afterTerminate{0};
    std::atomic<bool> terminated{false};

private:
    tresult record()
    {
        if (insideHostCall == 0)
            ++unasked;
        if (terminated.load())
            ++afterTerminate;
        return kResultOk;
    }
};

// One instance: its component and controller, connected, with the handler installed.
class RawInstance
{
public:
    explicit RawInstance (RecordingHandler& handlerToUse)
        : handler (handlerToUse)
    {
        const auto binary = juce::File (HALVANE_VST3_PATH).getChildFile ("Contents/x86_64-linux/Halvane.so");
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry> (dlsym (library, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr || ! entry (library))
            return;
        factory = getFactory();

        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (&host) != kResultOk)
            return;

        TUID controllerId;
        if (component->getControllerClassId (controllerId) != kResultOk ||
            factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) !=
                kResultOk ||
            controller->initialize (&host) != kResultOk)
            return;

        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
        if (componentPoint == nullptr || controllerPoint == nullptr || processor == nullptr)
            return;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->setComponentHandler (&handler);

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info{};
            if (controller->getParameterInfo (i, info) == kResultOk &&
                (info.flags & Vst::ParameterInfo::kIsProgramChange))
            {
                programId = info.id;
                programSteps = info.stepCount;
            }
        }

        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockSize, 48000.0};
        ready = processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk &&
                processor->setProcessing (true) == kResultOk && programSteps > 0;
    }

    // Ardour's order: processing stopped and the component deactivated, then the controller
    // terminated, then the component; released last.
    ~RawInstance()
    {
        if (processor != nullptr)
            hostCall ([&] { return processor->setProcessing (false); });
        if (component != nullptr)
            hostCall ([&] { return component->setActive (false); });
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (controller != nullptr)
        {
            hostCall ([&] { return controller->terminate(); });
            handler.terminated = true;
        }
        if (component != nullptr)
            hostCall ([&] { return component->terminate(); });

        for (FUnknown* object : std::initializer_list<FUnknown*>{processor, componentPoint, controllerPoint, controller,
                                                                 component, factory})
            if (object != nullptr)
                object->release();

        if (library != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                exit();
            dlclose (library);
        }
    }

    // A host may make the calls of its user-interface side (the controller's, and the
    // component's state) from several threads, but one at a time: the controller's own values
    // are plain members.
    void choose (int program)
    {
        const std::lock_guard<std::mutex> lock (controllerCalls);
        hostCall ([&] { return controller->setParamNormalized (programId, (double)program / programSteps); });
    }

    void process()
    {
        std::vector<float> left ((size_t)blockSize), right ((size_t)blockSize);
        float* channels[] = {left.data(), right.data()};
        Vst::AudioBusBuffers output;
        output.numChannels = 2;
        output.channelBuffers32 = channels;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numOutputs = 1;
        data.outputs = &output;
        hostCall ([&] { return processor->process (data); });
    }

    juce::MemoryBlock state()
    {
        auto* stream = new MemoryStream();
        hostCall ([&] { return component->getState (stream); });
        juce::MemoryBlock block (stream->getData(), (size_t)stream->getSize());
        stream->release();
        return block;
    }

    // A host's restore: the component's state, then the controller's from the same bytes.
    void restore (const juce::MemoryBlock& block)
    {
        auto* stream = new MemoryStream (const_cast<void*> (block.getData()), (TSize)block.getSize());
        {
            const std::lock_guard<std::mutex> lock (controllerCalls);
            hostCall ([&] { return component->setState (stream); });
            stream->seek (0, IBStream::kIBSeekSet, nullptr);
            hostCall ([&] { return controller->setComponentState (stream); });
        }
        stream->release();
    }

    double controllerValue (Vst::ParamID id)
    {
        const std::lock_guard<std::mutex> lock (controllerCalls);
        return controller->getParamNormalized (id);
    }

    static constexpr int32 blockSize = 512;
    bool ready = false;
    Vst::ParamID programId = Vst::kNoParamId;
    int32 programSteps = 0;

private:
    std::mutex controllerCalls;
    RecordingHandler& handler;
    HostApplication host;
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
};

// The program and the tempo a saved state holds.
struct Saved
{
    int program = -1;
    double tempo = 0.0;
};

Saved savedIn (const juce::MemoryBlock& block)
{
    Saved saved;
    if (auto xml = juce::parseXML (
            juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int)block.getSize() - 9)))
    {
        saved.program = xml->getIntAttribute ("program", -1);
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == "tempo")
                saved.tempo = param->getDoubleAttribute ("value");
    }
    return saved;
}

constexpr int catacomb = 4, omField = 6, slowTide = 2, lullabyStars = 11;
} // namespace

// A program chosen while the audio runs is told to the host as edits inside the host's call,
// and the instance then removed at once in Ardour's order: the host hears nothing else, nothing
// outside its own calls, and nothing once the controller is terminated.
TEST (RawVst3Host, AChoiceIsToldInsideTheHostsCallAndNothingReachesAHostTearingDown)
{
    for (const int program : {catacomb, omField, lullabyStars})
    {
        SCOPED_TRACE (program);
        RecordingHandler handler;
        {
            RawInstance instance (handler);
            ASSERT_TRUE (instance.ready);
            instance.process();
            instance.choose (program);

            std::vector<RecordingHandler::Edit> edits;
            {
                const std::lock_guard<std::mutex> lock (handler.mutex);
                edits = handler.edits;
            }
            ASSERT_FALSE (edits.empty()) << "the host was told nothing";
            EXPECT_EQ (edits.back().id, instance.programId) << "the program is told last";
            EXPECT_NEAR (edits.back().value * instance.programSteps, program, 1.0e-4);
            for (const auto& edit : edits)
                EXPECT_NEAR (instance.controllerValue (edit.id), edit.value, 1.0e-6)
                    << "told what the controller holds";
            EXPECT_EQ (savedIn (instance.state()).program, program);
        }
        EXPECT_EQ (handler.restarts.load(), 0);
        EXPECT_EQ (handler.unasked.load(), 0) << "calls outside the host's own";
        EXPECT_EQ (handler.afterTerminate.load(), 0) << "calls after the controller was terminated";
    }
}

// Two host threads choose programs through the controller while a third restores states and
// the audio runs: every state saved meanwhile names the program whose tempo it holds, and the
// plug-in still calls the host only inside the host's calls.
TEST (RawVst3Host, ChoicesAndRestoresOnHostThreadsSaveWholeStates)
{
    RecordingHandler handler;
    RawInstance instance (handler);
    ASSERT_TRUE (instance.ready);

    instance.choose (omField);
    const auto omFieldState = instance.state();
    const std::map<int, double> tempoOf{{slowTide, 60.0}, {lullabyStars, 52.0}, {catacomb, 56.0}, {omField, 50.0}};

    std::atomic<bool> stop{false};
    std::thread audio (
        [&]
        {
            while (! stop.load())
                instance.process();
        });
    std::thread chooserA (
        [&]
        {
            for (int i = 0; i < 100; ++i)
                instance.choose (i % 2 == 0 ? slowTide : lullabyStars);
        });
    std::thread chooserB (
        [&]
        {
            for (int i = 0; i < 100; ++i)
                instance.choose (i % 2 == 0 ? lullabyStars : catacomb);
        });
    std::thread restorer (
        [&]
        {
            for (int i = 0; i < 100; ++i)
                instance.restore (omFieldState);
        });

    for (int i = 0; i < 100; ++i)
    {
        const auto saved = savedIn (instance.state());
        if (tempoOf.count (saved.program) == 0)
        {
            ADD_FAILURE() << "program " << saved.program;
            continue;
        }
        EXPECT_EQ (saved.tempo, tempoOf.at (saved.program)) << "state " << i << " names program " << saved.program;
    }

    chooserA.join();
    chooserB.join();
    restorer.join();
    stop.store (true);
    audio.join();
    EXPECT_EQ (handler.unasked.load(), 0);
}
