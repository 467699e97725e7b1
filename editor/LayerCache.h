#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tq::halvane::ui
{

// A part of a picture that stays the same from frame to frame, kept as an image at the pixel
// scale of the context it is drawn into, so that a frame costs one image copy instead of the
// drawing. The picture is drawn again when the cache is invalidated, when its area changes, or
// when the pixel scale changes (a window resized, a snapshot taken at another scale).
class LayerCache
{
public:
    void invalidate() noexcept { image = {}; }
    bool isValid() const noexcept { return image.isValid(); }

    // Draws the picture of area (in the context's coordinates), first painting it into the cache
    // through paintLayer (given a context in the same coordinates) when the cache is out of date.
    template <typename Painter> void draw (juce::Graphics& g, juce::Rectangle<int> area, Painter&& paintLayer)
    {
        if (area.isEmpty() || ! g.clipRegionIntersects (area))
            return;

        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

        if (! image.isValid() || area != cachedArea || scale != cachedScale)
        {
            cachedArea = area;
            cachedScale = scale;
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float)area.getWidth() * scale)),
                                 juce::jmax (1, juce::roundToInt ((float)area.getHeight() * scale)), true);
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::translation ((float)-area.getX(), (float)-area.getY())
                                    .scaled ((float)image.getWidth() / (float)area.getWidth(),
                                             (float)image.getHeight() / (float)area.getHeight()));
            paintLayer (layer);
        }

        drawImage (g);
    }

private:
    void drawImage (juce::Graphics& g) const;

    juce::Image image;
    juce::Rectangle<int> cachedArea;
    float cachedScale = 0.0f;
};

} // namespace tq::halvane::ui
