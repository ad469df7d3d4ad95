// The floor for the game's cold start: bare SDL and OpenGL ES doing the start's unavoidable
// work and nothing of ours: open an offscreen 1280x720 window with the game's context, compile
// and link the shader programs the game's first menu frame draws with (the same sources and
// variants), upload textures of the sizes that frame uses from memory, draw one frame with
// every program (the shadow pass into a shadow map of the default quality's size, which the
// lit draw then samples) and present it. Prints the milliseconds from the start of main to the
// finished frame.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <GLES3/gl3.h>
#include <SDL.h>

#include "platform/render/GlShaders.h"
#include "platform/ui/UiShaders.h"

namespace {

GLuint shader(GLenum kind, const char* src) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

GLuint program(const char* vs, const std::string& fs,
               std::initializer_list<std::pair<const char*, int>> units = {}) {
    GLuint p = glCreateProgram();
    GLuint v = shader(GL_VERTEX_SHADER, vs), f = shader(GL_FRAGMENT_SHADER, fs.c_str());
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok)
        std::fprintf(stderr, "floor: a program does not link\n");
    // Samplers of different kinds on one unit would make every draw with the program fail.
    glUseProgram(p);
    for (const auto& [name, unit] : units)
        glUniform1i(glGetUniformLocation(p, name), unit);
    return p;
}

std::string withDefine(const char* src, const std::string& define) {
    std::string s = src;
    s.insert(s.find('\n') + 1, define + "\n");
    return s;
}

void uploadMipChain(GLenum target, int size, int layers) {
    std::vector<uint8_t> texels(static_cast<size_t>(size) * size * 4 * layers, 128);
    int levels = 0;
    for (int s = size; s >= 1; s /= 2)
        ++levels;
    if (target == GL_TEXTURE_2D_ARRAY)
        glTexStorage3D(target, levels, GL_RGBA8, size, size, layers);
    else
        glTexStorage2D(target, levels, GL_RGBA8, size, size);
    for (int level = 0, s = size; level < levels; ++level, s /= 2) {
        if (target == GL_TEXTURE_2D_ARRAY)
            glTexSubImage3D(target, level, 0, 0, 0, s, s, layers, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels.data());
        else
            glTexSubImage2D(target, level, 0, 0, s, s, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
}

} // namespace

int main(int, char**) {
    const auto t0 = std::chrono::steady_clock::now();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("floor", 0, 0, 1280, 720, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    namespace sh = td::shaders;
    // The menu's first frame at the default quality: shadows of one tap, a sky without stars,
    // no lines or particles. The game makes its other programs after that frame.
    std::vector<GLuint> programs;
    const GLuint shadowProgram = program(sh::kShadowVertex, sh::kShadowFragment);
    programs.push_back(program(sh::kLitVertex,
                               withDefine(sh::kLitFragment, "#define SHADOW_TAPS 1"),
                               {{"u_textures", 0}, {"u_shadowMap", 1}}));
    programs.push_back(program(sh::kSkyVertex, sh::kSkyFragment));
    // The interface's boxes, icons and letters each have their shader; the menu's first frame
    // draws all three.
    for (int shape : {0, 1, 2})
        programs.push_back(
            program(td::uishaders::kVertex,
                    withDefine(td::uishaders::kFragment, "#define SHAPE " + std::to_string(shape)),
                    {{"uGlyphs", 0}, {"uSprites", 1}}));

    GLuint tex[5];
    glGenTextures(5, tex);
    glBindTexture(GL_TEXTURE_2D_ARRAY, tex[0]);
    uploadMipChain(GL_TEXTURE_2D_ARRAY, 256, 12); // surface textures
    // The icon sheet from the level the menu's icons sample at 1280x720 (a quarter of its
    // 1024 texels a side) down.
    glBindTexture(GL_TEXTURE_2D, tex[1]);
    uploadMipChain(GL_TEXTURE_2D, 256, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, tex[2]);
    std::vector<uint8_t> clouds(size_t{1024} * 512, 64);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1024, 512, 0, GL_RED, GL_UNSIGNED_BYTE, clouds.data());
    // The glyph atlas with the ready glyphs of both faces.
    glBindTexture(GL_TEXTURE_2D, tex[3]);
    std::vector<uint8_t> glyphs(size_t{1024} * 1024, 32);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1024, 1024, 0, GL_RED, GL_UNSIGNED_BYTE, glyphs.data());
    // The shadow map of the default quality, drawn into and sampled for comparison.
    glBindTexture(GL_TEXTURE_2D, tex[4]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1024, 1024, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    GLuint shadowFbo;
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex[4], 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);

    // One frame: the picture cleared, a triangle into the shadow map, then one through every
    // other program, the lit one sampling the shadow map and the surface textures.
    GLuint vao;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glEnable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.4f, 0.6f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, 1024, 1024);
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(shadowProgram);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 1280, 720);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, tex[4]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, tex[0]);
    const GLuint unit0[] = {tex[0], tex[2], tex[3], tex[3], tex[3]}; // lit, sky, interface
    const GLuint unit1[] = {tex[4], tex[4], tex[1], tex[1], tex[1]};
    for (size_t i = 0; i < programs.size(); ++i) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, unit1[i]);
        glActiveTexture(GL_TEXTURE0);
        if (i > 0)
            glBindTexture(GL_TEXTURE_2D, unit0[i]);
        glUseProgram(programs[i]);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (GLenum e = glGetError(); e != GL_NO_ERROR)
            std::fprintf(stderr, "floor: draw %zu fails with GL error %x\n", i, e);
    }
    glFinish();
    SDL_GL_SwapWindow(window);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f\n", ms);
    std::fflush(stdout);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
