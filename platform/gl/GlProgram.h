#pragma once
// Building GL programs, shared by the scene renderer and the interface.

#include <string>

#include <GLES3/gl3.h>

namespace td::gl {

/// Compiles and links a program; 0 with `error` set on failure (naming `label`, the shader
/// that failed and the driver's log).
GLuint buildProgram(const char* vertexSource, const char* fragmentSource, const char* label,
                    std::string& error);

} // namespace td::gl
