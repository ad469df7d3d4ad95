#pragma once

#include "platform/core/Math.h"
#include "platform/core/Registry.h"
#include "platform/ui/Text.h"

/// The settings window's quality selector: steps through the renderer's quality levels, shows
/// the level's name, stores the choice and switches the renderer at once.
class Quality : public td::Component {
public:
    /// Shows "Calidad: " and the level's name.
    td::Ref<td::Text> calidadText;
    int calidadActualIndex = 0;
    td::Vec3 originalPosition{0, 0, 0};

    static constexpr const char* playerPrefKey = "SelectedQuality";

    void start() override;
    /// Reads the stored level (the one in use when there is none) and applies it; the reset
    /// runs it again.
    void StartUp();
    /// Steps to the next level (or the previous one), wrapping round, and applies it.
    void CambiarCalidad(bool aumentar);
    /// Slides the label out to the left and back in from the right; the choice stays.
    void CalidadAnterior();

    static void reflect(td::TypeBuilder<Quality>& t);

private:
    void ActualizarTextoCalidad();
    void SetCalidad();
    int levelCount() const;
};
