// Per-frame buffers: a write never lands in a copy a queued frame may still read, copies are
// reused once their frame is done, and the count stays bounded whatever the caller does.
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "platform/gl/GlStream.h"

namespace {

using td::gl::StreamBuffer;

/// What the bound array buffer holds at its start, read back through a mapping.
std::vector<float> readBack(size_t count) {
    std::vector<float> out(count);
    const auto bytes = static_cast<GLsizeiptr>(count * sizeof(float));
    const void* p = glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_READ_BIT);
    if (p) {
        std::memcpy(out.data(), p, count * sizeof(float));
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    return out;
}

struct StreamBufferTest : ::testing::Test {
    rendertest::RenderWorld rw{64, 64}; // for its GL context
    StreamBuffer buffer;
    void SetUp() override { ASSERT_NE(rw.renderer, nullptr) << rw.error; }
    void TearDown() override { buffer.release(); }
};

TEST_F(StreamBufferTest, WritesInOneFrameTakeDifferentCopiesAndEachHoldsItsData) {
    const std::vector<float> a = {1, 2, 3}, b = {4, 5, 6, 7, 8, 9, 10, 11};
    const GLuint first = buffer.write(GL_ARRAY_BUFFER, a.data(), a.size() * sizeof(float));
    const GLuint second = buffer.write(GL_ARRAY_BUFFER, b.data(), b.size() * sizeof(float));
    EXPECT_NE(first, second) << "the second write would overwrite data the frame still draws";
    EXPECT_EQ(buffer.current(), second);
    EXPECT_EQ(readBack(b.size()), b);
    glBindBuffer(GL_ARRAY_BUFFER, first);
    EXPECT_EQ(readBack(a.size()), a);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StreamBufferTest, CopiesComeBackOnceTheirFrameIsDoneAndNeverPileUp) {
    struct Case {
        const char* what;
        int writesPerFrame;
        bool present;
        size_t maxCopies;
    };
    // One frame may be in flight while the next is written: two frames' writes plus one.
    const Case cases[] = {
        {"one write a frame", 1, true, 3},
        {"two writes a frame", 2, true, 6},
        {"never presented", 1, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamBuffer b;
        std::vector<float> data(64);
        std::set<GLuint> lastFrame, thisFrame;
        for (int frame = 0; frame < 50; ++frame) {
            thisFrame.clear();
            for (int w = 0; w < c.writesPerFrame; ++w) {
                data[0] = static_cast<float>(frame * 10 + w);
                thisFrame.insert(
                    b.write(GL_ARRAY_BUFFER, data.data(), data.size() * sizeof(float)));
                EXPECT_EQ(readBack(1)[0], data[0]);
            }
            if (c.present) {
                for (GLuint n : thisFrame)
                    EXPECT_EQ(lastFrame.count(n), 0u)
                        << "frame " << frame << " writes into a copy the frame before reads";
                td::gl::framePresented();
            }
            lastFrame = thisFrame;
        }
        EXPECT_LE(b.copies(), c.maxCopies);
        b.release();
    }
}

TEST_F(StreamBufferTest, AGrowingWriteKeepsItsWholeDataAndAnEmptyOneIsHarmless) {
    std::vector<float> small(4, 1.0f), big(5000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<float>(i);
    buffer.write(GL_ARRAY_BUFFER, small.data(), small.size() * sizeof(float));
    td::gl::framePresented();
    td::gl::framePresented();
    buffer.write(GL_ARRAY_BUFFER, big.data(), big.size() * sizeof(float));
    EXPECT_EQ(readBack(big.size()), big);
    buffer.write(GL_ARRAY_BUFFER, nullptr, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
