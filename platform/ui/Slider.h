#pragma once

#include <vector>

#include "platform/core/Event.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/UiGeometry.h"

namespace td {

class RectTransform;

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

template <> struct EnumNames<SliderDirection> {
    static constexpr std::pair<SliderDirection, const char*> items[] = {
        {SliderDirection::LeftToRight, "leftToRight"},
        {SliderDirection::RightToLeft, "rightToLeft"},
        {SliderDirection::BottomToTop, "bottomToTop"},
        {SliderDirection::TopToBottom, "topToBottom"},
    };
};

/// A value between `minValue` and `maxValue` picked by dragging or clicking along a track.
/// The slider stretches its fill child up to the value and places its handle child there
/// (both set in scene data); the handle's image shows the state tints.
class Slider : public Selectable {
public:
    float value = 0;
    float minValue = 0;
    float maxValue = 1;
    /// Rounds the value to whole numbers.
    bool wholeNumbers = false;
    SliderDirection direction = SliderDirection::LeftToRight;
    /// The entity whose rect is stretched from the start of the track to the value.
    EntityRef fillRect;
    /// The entity whose rect is placed at the value; its parent is the area it slides in.
    EntityRef handleRect;
    /// Called with the new value as the float argument (entries with their own argument keep
    /// it) whenever the value changes by input or by `setValue`.
    std::vector<UiCall> onValueChanged;
    /// Raised with the new value after `onValueChanged`, for listeners in code.
    Event<float> valueChanged;

    static void reflect(TypeBuilder<Slider>& t);

    /// Sets the value (limited to the range, rounded for whole numbers); when it changes, the
    /// change event runs.
    void setValue(float v);
    /// Sets the value without running the change event.
    void setValueWithoutNotify(float v);
    float getValue() const { return value; }
    /// The value as a share of the range, 0 to 1.
    float normalizedValue() const;
    void setNormalizedValue(float t) { setValue(lerp(minValue, maxValue, clamp01(t))); }
    /// Moves by a tenth of the range (a whole step for whole numbers); `steps` may be negative.
    void step(int steps);
    bool horizontal() const {
        return direction == SliderDirection::LeftToRight ||
               direction == SliderDirection::RightToLeft;
    }
    bool reversed() const {
        return direction == SliderDirection::RightToLeft ||
               direction == SliderDirection::TopToBottom;
    }

    /// Stretches the fill and places the handle for the current value.
    void updateRects();

    // --- driven by the interface system (screen pixels)
    /// A press at `p`: on the handle it keeps the grip point; elsewhere the value jumps there.
    void pointerDown(Vec2 p);
    /// The pointer moved while pressed.
    void pointerDrag(Vec2 p);

    void onEnable() override;

protected:
    Image* defaultGraphic() const override;
    const Entity* graphicSource() const override { return handleRect.get(); }

private:
    float clampValue(float v) const;
    void set(float v, bool notify);
    /// The track's screen rectangle: the handle's area, else the fill's, else the slider's.
    UiRect trackRect() const;
    float valueAt(Vec2 p) const;
    float grip_ = 0; // pixels between the press and the handle's centre along the track
};

} // namespace td
