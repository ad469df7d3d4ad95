#include <string>

#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "platform/gl/GlProgram.h"

namespace {

constexpr const char* kVertex = R"(#version 300 es
layout(location = 0) in vec2 aPos;
void main() { gl_Position = vec4(aPos, 0.0, 1.0); }
)";
constexpr const char* kFragment = R"(#version 300 es
precision mediump float;
out vec4 color;
void main() { color = vec4(1.0); }
)";
constexpr const char* kBroken = R"(#version 300 es
void main() { this is not a shader }
)";

} // namespace

// The one program builder of the renderer and the interface: a program when the sources are
// good, and an error that says which program and which stage when they are not.
TEST(GlProgram, BuildsOrNamesTheProgramAndTheStageThatFailed) {
    rendertest::RenderWorld rw; // a current GL context
    ASSERT_NE(rw.renderer, nullptr) << rw.error;
    std::string error;
    GLuint p = td::gl::buildProgram(kVertex, kFragment, "test", error);
    EXPECT_NE(p, 0u) << error;
    EXPECT_EQ(error, "");
    glDeleteProgram(p);

    struct Case {
        const char* vertex;
        const char* fragment;
        const char* starts;
    };
    for (const Case& c : {Case{kBroken, kFragment, "test vertex shader does not compile: "},
                          Case{kVertex, kBroken, "test fragment shader does not compile: "}}) {
        error.clear();
        EXPECT_EQ(td::gl::buildProgram(c.vertex, c.fragment, "test", error), 0u);
        EXPECT_EQ(error.rfind(c.starts, 0), 0u) << error;
        EXPECT_GT(error.size(), std::string(c.starts).size()) << "the driver's log follows";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
