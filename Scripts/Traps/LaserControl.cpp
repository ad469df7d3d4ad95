/*
 * Runs an endless routine that counts a phase down in steps of 0.1 seconds, writes the time left
 * to the label, then flips the beam and its flag together. The number is formatted with the
 * locale's decimal separator. The label and the beam are both optional: the rhythm goes on without
 * them.
 */
#include "Scripts/Traps/LaserControl.h"

#include <clocale>
#include <cstdio>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace {
constexpr float kTick = 0.1f;
} // namespace

int formatTenths(float value, char separator, char (&out)[24]) {
    int n = std::snprintf(out, sizeof out, "%.1f", static_cast<double>(value));
    if (n < 0)
        return 0;
    // snprintf writes the locale's own separator; put the one asked for in its place.
    const char own = localeDecimalSeparator();
    // Both the locale's mark and a plain point are replaced, so 9.7 with a comma as `separator`
    // gives "9,7".
    for (int i = 0; i < n; ++i)
        if (out[i] == own || out[i] == '.')
            out[i] = separator;
    return n;
}

char localeDecimalSeparator() {
    const std::lconv* lc = std::localeconv();
    // Takes the first byte of the locale's separator and falls back to a point when the locale
    // gives none.
    return lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
}

void LaserControl::start() {
    startRoutine(AlternarLaser());
}

void LaserControl::showRemaining(float seconds) {
    if (td::Text* t = textoTiempo.get()) {
        char buf[24];
        int n = formatTenths(seconds, localeDecimalSeparator(), buf);
        t->setText(std::string_view(buf, static_cast<size_t>(n)));
    }
}

td::Routine LaserControl::AlternarLaser() {
    for (;;) {
        // The phase is copied here, and the flip at the end uses the copy, so a change to
        // `estaEncendido` during the countdown does not alter which phase follows.
        const bool on = estaEncendido;
        if (td::Text* t = textoTiempo.get())
            t->setColor(on ? td::Color{1, 1, 1, 1} : td::Color{1, 0, 0, 1});
        remaining_ = on ? tiempoRecarga : tiempoEncendido;
        bool waited = false;
        // A phase of zero or less skips this loop and flips at once. With the default 5 seconds
        // off, the label runs 5.0, 4.9, 4.8 and so on, one write per tick.
        while (remaining_ > 0) {
            showRemaining(remaining_);
            co_await td::Seconds(kTick);
            remaining_ -= kTick;
            waited = true;
        }
        estaEncendido = !on;
        if (td::Entity* beam = laser.get())
            beam->setActive(!on);
        // With both phases at zero or below the gate would switch for ever within one frame:
        // give each phase one frame instead, and say so once.
        if (!waited && tiempoEncendido <= 0 && tiempoRecarga <= 0) {
            if (!warned_) {
                warned_ = true;
                world().log().error("LaserControl on '" + entity().path() +
                                    "': tiempoEncendido and tiempoRecarga are both zero or "
                                    "below; the beam switches every frame");
            }
            // If one phase is positive, its countdown already suspends the routine, so this extra
            // frame is needed just when neither does.
            co_await td::NextFrame();
        }
    }
}

void LaserControl::reflect(td::TypeBuilder<LaserControl>& t) {
    t.field("tiempoEncendido", &LaserControl::tiempoEncendido)
        .field("tiempoRecarga", &LaserControl::tiempoRecarga)
        .field("textoTiempo", &LaserControl::textoTiempo)
        .field("laser", &LaserControl::laser)
        .field("estaEncendido", &LaserControl::estaEncendido);
}
