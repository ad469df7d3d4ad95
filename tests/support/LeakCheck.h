#pragma once

namespace testsupport {

/// Set by a test whose process must skip the sanitizer's leak check at exit: its thread tracer
/// crashes on the software rasteriser's worker threads after some frames (the crash is the
/// tracer's, not a leak). The test binary then ends with `_Exit` once every test has run.
inline bool gSkipExitLeakCheck = false;

} // namespace testsupport
