/*
 * Turns a vertex and a fragment source into a linked program. Each stage is compiled on its own,
 * then both are attached and linked. A stage or link that fails puts the driver's log into the
 * caller's string, deletes the objects made so far and yields 0, so the caller has nothing to
 * clean up.
 */
#include "platform/gl/GlProgram.h"

#include <algorithm>
#include <vector>

namespace td::gl {

namespace {

// The driver's log of a shader or program that failed (the two share no call).
template <class GetIv, class GetLog>
std::string infoLog(GLuint object, GetIv getIv, GetLog getLog) {
    GLint len = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &len);
    // The length GL reports counts the closing null and is 0 when there is no log; one zeroed char
    // then still makes a valid empty string.
    std::vector<char> log(static_cast<size_t>(std::max(len, 1)));
    getLog(object, len, nullptr, log.data());
    return log.data();
}

GLuint compile(GLenum kind, const char* source, const char* label, std::string& error) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        error = std::string(label) + (kind == GL_VERTEX_SHADER ? " vertex" : " fragment") +
                " shader does not compile: " + infoLog(s, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

GLuint buildProgram(const char* vertexSource, const char* fragmentSource, const char* label,
                    std::string& error) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertexSource, label, error);
    if (!vs)
        return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource, label, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // While attached, the shaders are only marked for deletion; GL frees them along with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        error = std::string(label) +
                " program does not link: " + infoLog(p, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

} // namespace td::gl
