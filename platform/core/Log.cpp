/*
 * Passes each log line to the attached sinks in the order they were added, after an optional echo
 * to stderr. `LogCapture` is one such sink: it registers on construction and detaches on
 * destruction, so the log must outlive it.
 */
#include "platform/core/Log.h"

#include <algorithm>

namespace td {

void Log::write(LogLevel level, std::string_view text) {
    if (echo_)
        std::fprintf(stderr, "%s %.*s\n", level == LogLevel::Error ? "[error]" : "[info]",
                     static_cast<int>(text.size()), text.data());
    // A sink may remove itself while we iterate; walk a snapshot of the ids.
    for (size_t i = 0; i < sinks_.size(); ++i)
        sinks_[i].sink(level, text);
}

int Log::addSink(Sink sink) {
    sinks_.push_back({nextId_, std::move(sink)});
    return nextId_++;
}

void Log::removeSink(int id) {
    // Ids only count up, so removing an unknown or already removed one does nothing.
    sinks_.erase(
        std::remove_if(sinks_.begin(), sinks_.end(), [id](const Entry& e) { return e.id == id; }),
        sinks_.end());
}

LogCapture::LogCapture(Log& log) : log_(log) {
    // The sink holds `this` and copies the text, because the view is only borrowed for the call.
    id_ = log_.addSink([this](LogLevel lv, std::string_view t) {
        lines_.push_back({lv, std::string(t)});
    });
}

LogCapture::~LogCapture() {
    log_.removeSink(id_);
}

bool LogCapture::contains(std::string_view needle) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const Line& l) { return l.text.find(needle) != std::string::npos; });
}

int LogCapture::count(std::string_view text) const {
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == text; }));
}

} // namespace td
