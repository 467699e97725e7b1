#include "ParameterState.h"

#include "BareProcessor.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;

struct Flags
{
    std::atomic<bool> asked{false};
    std::atomic<bool> ranWhileBuilding{false};
    std::atomic<bool> ran{false};
};

// The parameter state asks each parameter for its default while it adds it, before the state
// has its tree. The first time, this one posts a message and gives the message thread time to
// run it.
class ProbeParameter : public juce::AudioParameterFloat
{
public:
    explicit ProbeParameter (std::shared_ptr<Flags> f)
        : AudioParameterFloat (juce::ParameterID{"probe", 1}, "Probe", 0.0f, 1.0f, 0.5f)
        , flags (std::move (f))
    {
    }

private:
    float getDefaultValue() const override
    {
        if (! flags->asked.exchange (true))
        {
            juce::MessageManager::callAsync ([f = flags] { f->ran = true; });
            juce::Thread::sleep (150);
            flags->ranWhileBuilding = flags->ran.load();
        }
        return convertTo0to1 (0.5f);
    }

    std::shared_ptr<Flags> flags;
};

// A processor as a plug-in wrapper of the given kind builds it; its state is built on
// whichever thread builds the processor.
class Probed : public testsupport::BareProcessor
{
public:
    explicit Probed (std::shared_ptr<Flags> flags)
        : state (*this, "Probed", layout (std::move (flags)))
    {
    }

    ParameterState state;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout (std::shared_ptr<Flags> flags)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;
        result.add (std::make_unique<ProbeParameter> (std::move (flags)));
        return result;
    }
};

// Builds a processor on another thread as a plug-in wrapper of the given kind would, the
// message thread dispatching or not meanwhile. Returns when it is built, or fails after
// thirty seconds, letting a message thread that was held go on so that the build can end.
std::unique_ptr<Probed> buildOnHostThread (Wrapper wrapper, const std::shared_ptr<Flags>& flags, bool dispatch)
{
    std::unique_ptr<Probed> built;
    std::atomic<bool> done{false};
    std::thread host (
        [&]
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
            built = std::make_unique<Probed> (flags);
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            done = true;
        });

    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (! done && juce::Time::getMillisecondCounter() < deadline)
        if (! dispatch || ! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    EXPECT_TRUE (done.load()) << "the build waited for a message thread that was not dispatching";
    while (! done)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    host.join();
    return built;
}

void dispatchPending()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace

TEST (ParameterState, AVst3HostThreadHoldsTheMessageThreadUntilTheTreeExists)
{
    auto flags = std::make_shared<Flags>();
    const auto built = buildOnHostThread (juce::AudioProcessor::wrapperType_VST3, flags, true);

    ASSERT_NE (built, nullptr);
    EXPECT_TRUE (flags->asked);
    EXPECT_FALSE (flags->ranWhileBuilding) << "the message thread ran while the parameters had no tree";
    dispatchPending();
    EXPECT_TRUE (flags->ran) << "the message thread stayed held after the build";
    EXPECT_TRUE (built->state.state.getChildWithProperty ("id", "probe").hasProperty ("value"));
}

TEST (ParameterState, NothingIsHeldOnTheMessageThreadOrOutsideAPlugInWrapper)
{
    // Tests build processors on threads the message thread may be waiting for: holding it
    // there would never end.
#if JUCE_LINUX || JUCE_BSD
    constexpr bool ownMessageThread = true; // only there does a plug-in run a message thread of its own
#else
    constexpr bool ownMessageThread = false;
#endif
    const struct
    {
        Wrapper wrapper;
        bool onMessageThread;
        bool holds;
    } cases[] = {
        {juce::AudioProcessor::wrapperType_VST3, false, ownMessageThread},
        {juce::AudioProcessor::wrapperType_VST3, true, false},
        {juce::AudioProcessor::wrapperType_Standalone, false, false},
        {juce::AudioProcessor::wrapperType_Undefined, false, false},
    };

    for (const auto& c : cases)
    {
        bool holds = ParameterState::holdsMessageThreadWhileBuilding (c.wrapper);
        if (! c.onMessageThread)
            std::thread ([&] { holds = ParameterState::holdsMessageThreadWhileBuilding (c.wrapper); }).join();
        EXPECT_EQ (holds, c.holds) << "wrapper " << (int)c.wrapper << ", message thread " << c.onMessageThread;
    }

    // Built on a thread while the message thread waits for it, without a wrapper.
    auto flags = std::make_shared<Flags>();
    EXPECT_NE (buildOnHostThread (juce::AudioProcessor::wrapperType_Undefined, flags, false), nullptr);
    dispatchPending();
}
