// The floor for the game's cold start: bare SDL and OpenGL ES doing the start's unavoidable
// work and nothing of ours: open an offscreen 1280x720 window with the game's context, compile
// and link the shader programs the game's first menu frame draws with (the same sources and
// variants), upload textures of the game's sizes with their mip chains from memory, draw one
// frame with every program and present it. Prints the milliseconds from the start of main to
// the finished frame.
#include <chrono>
#include <cstdio>
#include <string>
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

GLuint program(const char* vs, const std::string& fs) {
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
    programs.push_back(
        program(sh::kLitVertex, withDefine(sh::kLitFragment, "#define SHADOW_TAPS 1")));
    programs.push_back(program(sh::kShadowVertex, sh::kShadowFragment));
    programs.push_back(program(sh::kSkyVertex, sh::kSkyFragment));
    // The interface's boxes, icons and letters each have their shader; the menu's first frame
    // draws all three.
    for (int shape : {0, 1, 2})
        programs.push_back(
            program(td::uishaders::kVertex, withDefine(td::uishaders::kFragment,
                                                       "#define SHAPE " + std::to_string(shape))));

    GLuint tex[3];
    glGenTextures(3, tex);
    glBindTexture(GL_TEXTURE_2D_ARRAY, tex[0]);
    uploadMipChain(GL_TEXTURE_2D_ARRAY, 256, 12); // surface textures
    glBindTexture(GL_TEXTURE_2D, tex[1]);
    uploadMipChain(GL_TEXTURE_2D, 1024, 1); // icon sheet
    glBindTexture(GL_TEXTURE_2D, tex[2]);
    std::vector<uint8_t> clouds(size_t{1024} * 512, 64);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1024, 512, 0, GL_RED, GL_UNSIGNED_BYTE, clouds.data());

    // One frame: a full-screen triangle through every program but the shadow pass, which
    // draws into nothing here.
    GLuint vao;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glViewport(0, 0, 1280, 720);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.4f, 0.6f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (GLuint p : programs) {
        glUseProgram(p);
        glDrawArrays(GL_TRIANGLES, 0, 3);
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
