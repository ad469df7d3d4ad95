#pragma once
// Small OpenGL ES helpers shared by the renderer's parts.

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <GLES3/gl3.h>

#include "platform/gl/GlProgram.h"

namespace td::gl {

/// A program's uniform location by name (-1 when the compiler dropped it).
inline GLint uniform(GLuint program, const char* name) {
    return glGetUniformLocation(program, name);
}

/// While alive, allocations are not leak-checked: the GL driver keeps what it allocates while
/// it loads and compiles, and drops it without freeing at exit.
struct GlDriverAllocations {
#if defined(__SANITIZE_ADDRESS__)
    GlDriverAllocations() {
        __lsan_disable();
    }
    ~GlDriverAllocations() {
        __lsan_enable();
    }
#else
    GlDriverAllocations() {} // user-provided, so a scoped instance is not an unused variable
#endif
};

/// Describes the framebuffer status as text, for error messages.
const char* framebufferStatusText(GLenum status);

} // namespace td::gl
