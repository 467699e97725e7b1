#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The host's own copy of the parameters. A VST3 host keeps a value for every parameter in the
// plug-in's edit controller, apart from the processor, shows those, and reads them all again
// when told that values changed. The framework's wrapper brings that copy up to date itself
// only for changes made on the plug-in's message thread; a change made on any other thread
// reaches it with the next audio block, after the host may have read the old values already
// and sent them back. A program load keeps the copy in step through this class instead.
class HostEditController
{
public:
    virtual ~HostEditController() = default;

    // Sets the controller's value of every parameter (normalised, in the processor's order) and
    // of the program, and tells the host of each value as an edit (performEdit), all on the
    // calling thread and before it returns. Called only inside a call the host made (a program
    // or state it set) or from the window's own action: the host is never called at a moment
    // it did not choose, when it may be tearing the instance down.
    virtual void publish (const std::vector<float>& values, int program) = 0;

    // The processor listener the controller is: while it is among the processor's listeners,
    // the host has not terminated it.
    virtual const juce::AudioProcessorListener* listener() const = 0;

    // The edit controller of this processor, or null: no VST3 host, or none connected yet.
    static std::unique_ptr<HostEditController> find (juce::AudioProcessor& processor);

    // The VST3 build installs its finder when the module loads; elsewhere there is none.
    using Finder = std::unique_ptr<HostEditController> (*) (juce::AudioProcessor&);
    static void installFinder (Finder finder);
};

// The processor's edit controller, found once and kept while it still listens to the
// processor (a terminated controller stops listening; then it is looked up again). Finding it
// reads the controller's whole parameter list, and the SDK's reference counts that touches are
// not safe against a host reading the same list on another thread at the same moment: kept, it
// is read once per controller rather than on every program choice and every message.
class HostEditControllerLink
{
public:
    explicit HostEditControllerLink (juce::AudioProcessor& processorToServe)
        : processor (processorToServe)
    {
    }

    // Any thread but the audio thread. Null without a controller. The caller uses it outside
    // the link's lock, so a host called from it may call back into the processor.
    std::shared_ptr<HostEditController> get();

private:
    juce::AudioProcessor& processor;
    std::mutex mutex;
    std::shared_ptr<HostEditController> controller;
};

// Sets a parameter and tells the parameter's own listeners (the parameter state the audio
// block reads, the window's widgets), but not the processor's listeners, through which a
// plug-in wrapper passes every change on to its host.
void setParameterQuietly (juce::AudioProcessorParameter& parameter, float normalisedValue);

// Calls back for each listener of the processor, holding the processor's listener lock, so
// a listener that removes itself on another thread stays valid meanwhile.
void forEachProcessorListener (juce::AudioProcessor& processor,
                               const std::function<void (juce::AudioProcessorListener&)>& callback);
