#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace td {

enum class LogLevel { Info, Error };

/// The platform log: information and error lines, sent to every attached sink.
class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    /// Writes an information line.
    void info(std::string_view text) { write(LogLevel::Info, text); }
    /// Writes an error line.
    void error(std::string_view text) { write(LogLevel::Error, text); }
    /// Sends a line at the given level to every sink.
    void write(LogLevel level, std::string_view text);

    /// Attaches a sink; returns its id for `removeSink`.
    int addSink(Sink sink);
    /// Detaches a sink added by `addSink`.
    void removeSink(int id);
    /// Echo lines to stderr (on by default).
    void setEchoToStderr(bool on) { echo_ = on; }

private:
    struct Entry {
        int id;
        Sink sink;
    };
    std::vector<Entry> sinks_;
    int nextId_ = 1;
    bool echo_ = true;
};

/// Collects log lines while it lives; for tests.
class LogCapture {
public:
    struct Line {
        LogLevel level;
        std::string text;
    };
    explicit LogCapture(Log& log);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Line>& lines() const { return lines_; }
    /// True when some line contains `needle`.
    bool contains(std::string_view needle) const;
    /// Number of lines equal to `text`.
    int count(std::string_view text) const;
    void clear() { lines_.clear(); }

private:
    Log& log_;
    int id_;
    std::vector<Line> lines_;
};

} // namespace td
