// The VST3 build's edit controller link: compiled into the VST3 module only, where the
// framework's wrapper and the SDK classes it is built from live.

#include "HostEditController.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <public.sdk/source/vst/vsteditcontroller.h>

#include <algorithm>
#include <vector>

namespace
{
namespace Vst = Steinberg::Vst;

juce::String titleOf (const Vst::ParameterInfo& info)
{
    return juce::String (
        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
}

class Vst3EditController final : public HostEditController
{
public:
    Vst3EditController (Steinberg::IPtr<Vst::EditController> editController, std::vector<Vst::ParamID> parameterIds,
                        Vst::ParamID programParameterId)
        : controller (std::move (editController))
        , ids (std::move (parameterIds))
        , programId (programParameterId)
    {
    }

    void publish (const std::vector<float>& values, int program) override
    {
        auto* handler = controller->getComponentHandler();
        const auto count = std::min (values.size(), ids.size());

        // The controller's value first: a host may compare it with the edit and set it again.
        // The values are floats, so a host that keeps them as floats holds them exactly.
        for (size_t i = 0; i < count; ++i)
        {
            controller->setParamNormalized (ids[i], (double)values[i]);
            if (handler != nullptr)
                handler->performEdit (ids[i], (double)values[i]);
        }

        // Last: the host's program list follows this parameter, and the wrapper loads a
        // program only when it differs from the current one, which it now does not.
        if (programId != Vst::kNoParamId)
        {
            const auto value = (double)(float)controller->plainParamToNormalized (programId, program);
            controller->setParamNormalized (programId, value);
            if (handler != nullptr)
                handler->performEdit (programId, value);
        }
    }

    const juce::AudioProcessorListener* listener() const override
    {
        return dynamic_cast<const juce::AudioProcessorListener*> (controller.get());
    }

private:
    Steinberg::IPtr<Vst::EditController> controller;
    std::vector<Vst::ParamID> ids;
    Vst::ParamID programId;
};

// The wrapper's edit controller listens to the processor. It lists the processor's parameters
// first, in the processor's order, then its own (bypass, program, MIDI controllers); the order
// and the titles are checked, so that a wrapper that lists them otherwise is not written to.
std::unique_ptr<HostEditController> findEditController (juce::AudioProcessor& processor)
{
    Steinberg::IPtr<Vst::EditController> controller;

    // The reference is taken under the listener lock: a controller being released removes
    // itself under that lock first.
    forEachProcessorListener (processor,
                              [&controller] (juce::AudioProcessorListener& listener)
                              {
                                  if (controller == nullptr)
                                      if (auto* found = dynamic_cast<Vst::EditController*> (&listener))
                                          controller = found;
                              });

    if (controller == nullptr)
        return nullptr;

    const auto& parameters = processor.getParameters();
    const auto count = controller->getParameterCount();

    if (count < parameters.size())
        return nullptr;

    std::vector<Vst::ParamID> ids;
    ids.reserve ((size_t)parameters.size());
    Vst::ParameterInfo info{};

    for (int i = 0; i < parameters.size(); ++i)
    {
        if (controller->getParameterInfo (i, info) != Steinberg::kResultOk ||
            titleOf (info) != parameters[i]->getName (128))
            return nullptr;

        ids.push_back (info.id);
    }

    auto programId = Vst::kNoParamId;

    for (int i = parameters.size(); i < count; ++i)
        if (controller->getParameterInfo (i, info) == Steinberg::kResultOk &&
            (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            programId = info.id;

    return std::make_unique<Vst3EditController> (controller, std::move (ids), programId);
}

const bool finderInstalled = []
{
    HostEditController::installFinder (&findEditController);
    return true;
}();
} // namespace
