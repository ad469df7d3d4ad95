#pragma once
// Small OpenGL ES helpers shared by the renderer's parts.

#include <string>

#include <GLES3/gl3.h>

namespace td::gl {

/// Compiles and links a program; 0 with `error` set on failure.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource, const char* label,
                    std::string& error);

/// A program's uniform location by name (-1 when the compiler dropped it).
inline GLint uniform(GLuint program, const char* name) {
    return glGetUniformLocation(program, name);
}

/// Describes the framebuffer status as text, for error messages.
const char* framebufferStatusText(GLenum status);

} // namespace td::gl
