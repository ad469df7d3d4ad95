#pragma once

#include "platform/core/Math.h"
#include "platform/core/Registry.h"
#include "platform/ui/Text.h"

/// The settings window's frame-rate selector: steps through five caps, shows the choice on its
/// label, stores it and hands it to the frame limiter at once.
class FPS : public td::Component {
public:
    /// Shows "FPS: " and the chosen cap.
    td::Ref<td::Text> fpsText;
    int fpsActualIndex = 0;
    td::Vec3 originalPosition{0, 0, 0};
    int valoresFPS[5] = {30, 45, 60, 90, 120};

    static constexpr const char* playerPrefKey = "SelectedFPS";
    static constexpr int kDefaultIndex = 2;
    /// Slide distance of the label animation, in canvas units, and seconds per half.
    static constexpr float kSlideDistance = 100;
    static constexpr float kSlideSeconds = 0.5f;

    void start() override;
    /// Reads the stored choice (60 when there is none) and applies it; the reset runs it again.
    void StartUp();
    /// Steps to the next cap (or the previous one), wrapping round, and applies it.
    void CambiarFPS(bool aumentar);
    /// Slides the label out to the left and back in from the right; the choice stays.
    void FPSAnterior();

    static void reflect(td::TypeBuilder<FPS>& t);

private:
    void ActualizarTextoFPS();
    void SetFPS();
};
