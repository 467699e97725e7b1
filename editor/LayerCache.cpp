#include "LayerCache.h"

namespace tq::halvane::ui
{

void LayerCache::drawImage (juce::Graphics& g) const
{
    juce::Graphics::ScopedSaveState state (g);

    // The image already has the context's pixel scale: it is copied to the nearest whole pixel
    // rather than resampled, which would blur it.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image,
                            juce::AffineTransform::scale ((float)cachedArea.getWidth() / (float)image.getWidth(),
                                                          (float)cachedArea.getHeight() / (float)image.getHeight())
                                .translated ((float)cachedArea.getX(), (float)cachedArea.getY()));
}

} // namespace tq::halvane::ui
