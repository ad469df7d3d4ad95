// The floor for a rendered frame: a bare GLES 3 loop drawing a recorded draw list of the game
// (the same meshes, the same shader sources, textures of the same sizes, the same instance
// data and state) with nothing of ours in the way: no scene, no culling, no batching, no
// interface. What the game adds on top shows as the ratio.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <GLES3/gl3.h>

#include "platform/render/GlShaders.h"
#include "platform/render/Meshes.h"
#include "platform/render/Renderer.h"
#include "platform/render/Textures.h"

// The constructor turns a recorded frame into GL objects, and draw() replays it from them, view by
// view. Both need the same GL context current. The record is kept by reference and read on every
// draw, so it must outlive this object.
class RenderFloor {
public:
    /// Builds every GL object in the current context. With `upload`, the instance data is
    /// written again every frame (into one of three copies in turn, so no write waits for a
    /// frame still drawing), as a scene that moves needs; without it, once.
    explicit RenderFloor(const td::FrameRecord& record, bool upload = false)
        : r_(record), upload_(upload) {
        // The tap count is fixed when the shader is compiled: no shadow map gives 0, a recorded
        // count of 1 gives 1, and anything above 1 gives 4.
        const int taps = r_.shadowSize > 0 ? (r_.shadowTaps > 1 ? 4 : 1) : 0;
        std::string lit = td::shaders::kLitFragment;
        // GLSL ES wants #version on the very first line, so the define goes in right after the
        // first newline.
        lit.insert(lit.find('\n') + 1, "#define SHADOW_TAPS " + std::to_string(taps) + "\n");
        lit_ = program(td::shaders::kLitVertex, lit.c_str());
        std::string sky = td::shaders::kSkyFragment;
        if (r_.stars)
            sky.insert(sky.find('\n') + 1, "#define STARS\n");
        sky_ = program(td::shaders::kSkyVertex, sky.c_str());
        shadow_ = program(td::shaders::kShadowVertex, td::shaders::kShadowFragment);
        line_ = program(td::shaders::kLineVertex, td::shaders::kLineFragment);
        particle_ = program(td::shaders::kParticleVertex, td::shaders::kParticleFragment);

        // The first half of the keys holds each mesh kind in full detail and the second half the
        // same kinds in low detail: with N kinds, key N + 2 is kind 2 in low detail. The draws in
        // the record index this array, so the order has to match theirs.
        for (int k = 0; k < kKeys; ++k) {
            td::MeshData d =
                td::buildMesh(static_cast<td::MeshKind>(k % td::kMeshKindCount),
                              k < td::kMeshKindCount ? td::MeshDetail::Full : td::MeshDetail::Low);
            Mesh& m = meshes_[k];
            m.count = static_cast<GLsizei>(d.indices.size());
            m.doubleSided = d.doubleSided;
            glGenVertexArrays(1, &m.vao);
            glBindVertexArray(m.vao);
            glGenBuffers(1, &m.vbo);
            glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
            glBufferData(GL_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(d.vertices.size() * sizeof(td::MeshVertex)),
                         d.vertices.data(), GL_STATIC_DRAW);
            glGenBuffers(1, &m.ibo);
            // The vertex array object remembers its element buffer, so this bind must come while
            // m.vao is bound. Drawing then needs only the vertex array.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(d.indices.size() * sizeof(uint16_t)),
                         d.indices.data(), GL_STATIC_DRAW);
            const auto stride = static_cast<GLsizei>(sizeof(td::MeshVertex));
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(offsetof(td::MeshVertex, position)));
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(offsetof(td::MeshVertex, normal)));
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(offsetof(td::MeshVertex, uv)));
            // Locations 3 to 10 are eight vec4s per instance, and a divisor of 1 moves them on
            // once per instance. Their pointers are set at draw time, because each draw starts at
            // its own place in the instance buffer.
            for (GLuint loc = 3; loc <= 10; ++loc) {
                glEnableVertexAttribArray(loc);
                glVertexAttribDivisor(loc, 1);
            }
        }
        // The instance data is the same every frame, so it is uploaded once per view.
        views_.resize(r_.views.size());
        for (size_t i = 0; i < r_.views.size(); ++i) {
            const td::FrameRecord::View& v = r_.views[i];
            View& g = views_[i];
            // With uploading on, each view gets three buffers of the same content, and draw()
            // moves on to the next one each frame. Otherwise one copy is made and never written
            // again.
            for (int c = 0; c < (upload_ ? kCopies : 1); ++c) {
                g.instanceCopies[c] = staticBuffer(GL_ARRAY_BUFFER, v.instances);
                g.shadowCopies[c] = staticBuffer(GL_ARRAY_BUFFER, v.shadowModels);
            }
            g.instances = g.instanceCopies[0];
            g.shadows = g.shadowCopies[0];
            glGenVertexArrays(1, &g.lineVao);
            // Bound before the buffers are made, so that the index buffer and the attribute
            // pointers below are recorded in this vertex array.
            glBindVertexArray(g.lineVao);
            g.lineVbo = staticBuffer(GL_ARRAY_BUFFER, v.lineVertices);
            g.lineIbo = staticBuffer(GL_ELEMENT_ARRAY_BUFFER, v.lineIndices);
            for (GLuint loc = 0; loc <= 2; ++loc)
                glEnableVertexAttribArray(loc);
            // A line vertex is 36 bytes: 3 floats at 0, 4 floats at 12 and 2 floats at 28, so 12 +
            // 16 + 8.
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, nullptr);
            glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(12));
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(28));
        }
        glGenVertexArrays(1, &particleVao_);
        glBindVertexArray(particleVao_);
        // Four corners in triangle strip order, shared by every particle.
        const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
        std::vector<float> quad(corners, corners + 8);
        staticBuffer(GL_ARRAY_BUFFER, quad);
        glEnableVertexAttribArray(0);
        // The pointer call captures the buffer bound at this moment, so binding the particle data
        // next doesn't disturb the corners.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        particles_ = staticBuffer(GL_ARRAY_BUFFER, r_.particles);
        // Per-particle data. The pointers wait for draw(), which starts the alpha and additive
        // groups at different offsets.
        for (GLuint loc = 1; loc <= 2; ++loc) {
            glEnableVertexAttribArray(loc);
            glVertexAttribDivisor(loc, 1);
        }
        // Unbound so that later calls can't change the particle vertex array by accident.
        glBindVertexArray(0);

        // Textures of the game's sizes: 256x256 surfaces with mipmaps, the cloud band.
        const int layers = 12, size = 256;
        glGenTextures(1, &textures_);
        glBindTexture(GL_TEXTURE_2D_ARRAY, textures_);
        // Nine levels is the full chain for 256 texels: 256, 128, 64, 32, 16, 8, 4, 2, 1. Storage
        // made this way can't be resized, only filled.
        glTexStorage3D(GL_TEXTURE_2D_ARRAY, 9, GL_RGBA8, size, size, layers);
        std::vector<uint8_t> texels;
        // The layer number doubles as the texture kind, so layer k always holds kind k.
        for (int k = 0; k < layers; ++k) {
            td::bakeTexture(static_cast<td::TextureKind>(k), size, texels);
            glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, k, size, size, 1, GL_RGBA,
                            GL_UNSIGNED_BYTE, texels.data());
        }
        // Only level 0 was filled above. This has to follow the last layer, as it derives the
        // smaller levels from it.
        glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenTextures(1, &clouds_);
        glBindTexture(GL_TEXTURE_2D, clouds_);
        td::bakeClouds(r_.cloudWidth, r_.cloudiness, r_.cloudOctaves, 7, texels);
        // The cloud texture has one byte per texel and its rows are packed. With the default
        // alignment of 4, a width that isn't a multiple of 4 would be read with skewed rows. The
        // default is put back after the upload.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, r_.cloudWidth, r_.cloudWidth / 2, 0, GL_RED,
                     GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Only the vertical direction is clamped. The horizontal one keeps GL's default of
        // repeating, so the band joins up around the sky.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Without shadows both names stay 0, and the lit shader was built with 0 taps to match.
        if (r_.shadowSize > 0) {
            glGenTextures(1, &shadowTex_);
            glBindTexture(GL_TEXTURE_2D, shadowTex_);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, r_.shadowSize, r_.shadowSize, 0,
                         GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // With comparison on, a lookup returns how much of the sample passes the depth test.
            // GLES 3 also allows linear filtering of a depth texture only in this mode.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glGenFramebuffers(1, &shadowFbo_);
            glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_,
                                   0);
            GLenum none = GL_NONE;
            // The framebuffer has depth and no colour attachment, so colour output is turned off.
            glDrawBuffers(1, &none);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        // GL keeps an error flag until it is read, so one check here catches an error raised by
        // any call above.
        if (glGetError() != GL_NO_ERROR) {
            std::fprintf(stderr, "render floor: GL error while setting up\n");
            std::exit(1);
        }
    }

    /// Draws the recorded frame once into the default framebuffer.
    int draw() {
        // Counts the draw calls of every pass in every view, and is the return value.
        int calls = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, r_.width, r_.height);
        // glClear obeys the depth mask, so depth writes must be on before any clear below.
        glDepthMask(GL_TRUE);
        glClearColor(0.05f, 0.06f, 0.08f, 1);
        // Cleared after the first shadow map, as the game does: one rasteriser pass fewer.
        if (r_.views.empty())
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const GLuint lit = lit_;
        // Goes 1, 2, 0, 1 and so on, so a buffer is rewritten only every third frame. It has no
        // effect when uploading is off.
        copy_ = (copy_ + 1) % kCopies;
        for (size_t i = 0; i < r_.views.size(); ++i) {
            const td::FrameRecord::View& v = r_.views[i];
            View& g = views_[i];
            if (upload_) {
                // `instances` and `shadows` name the copy in use. They are switched before the
                // rewrite, and the passes below read through them.
                g.instances = g.instanceCopies[copy_];
                g.shadows = g.shadowCopies[copy_];
                rewrite(g.instances, v.instances);
                rewrite(g.shadows, v.shadowModels);
            }
            // Stays null for a view without shadows, which then skips the wait further down.
            GLsync shadowDone = nullptr;
            if (v.shadows) {
                glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
                glViewport(0, 0, r_.shadowSize, r_.shadowSize);
                glClear(GL_DEPTH_BUFFER_BIT);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LEQUAL);
                // Both sides of every mesh go into the shadow map, so winding and double-sidedness
                // don't matter in this pass.
                glDisable(GL_CULL_FACE);
                glEnable(GL_POLYGON_OFFSET_FILL);
                // Pushes the stored depth a little away from the light, which keeps surfaces from
                // shadowing themselves in stripes.
                glPolygonOffset(1.5f, 3.0f);
                glUseProgram(shadow_);
                glUniformMatrix4fv(at(shadow_, "u_lightViewProjection"), 1, GL_FALSE,
                                   v.lightViewProj);
                for (const auto& d : v.shadowDraws) {
                    glBindVertexArray(meshes_[d.mesh].vao);
                    // The pointer calls below capture this buffer, so it has to be bound first.
                    glBindBuffer(GL_ARRAY_BUFFER, g.shadows);
                    // A shadow instance is one 4x4 matrix of 64 bytes, passed as four columns at
                    // locations 3 to 6. With first = 10, column 2 starts at 10 * 64 + 2 * 16 =
                    // 672.
                    for (GLuint c = 0; c < 4; ++c)
                        glVertexAttribPointer(
                            3 + c, 4, GL_FLOAT, GL_FALSE, 64,
                            reinterpret_cast<void*>(static_cast<size_t>(d.first) * 64 +
                                                    static_cast<size_t>(c) * 16));
                    glDrawElementsInstanced(GL_TRIANGLES, meshes_[d.mesh].count, GL_UNSIGNED_SHORT,
                                            nullptr, d.count);
                    ++calls;
                }
                glDisable(GL_POLYGON_OFFSET_FILL);
                // The fence is placed after the last shadow draw, so it signals once the whole map
                // is finished.
                shadowDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glViewport(0, 0, r_.width, r_.height);
            }
            // Only the first view clears colour. Later views keep the picture so far and clear
            // depth alone, so they draw over it without being hidden by it.
            glClear(i == 0 ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
            glUseProgram(lit_);
            glUniformMatrix4fv(at(lit, "u_viewProjection"), 1, GL_FALSE, v.viewProj);
            glUniformMatrix4fv(at(lit, "u_lightViewProjection"), 1, GL_FALSE, v.lightViewProj);
            glUniform1f(at(lit, "u_normalBias"), v.normalBias);
            // The two samplers have different types, and GL doesn't allow those to share a texture
            // unit, so they get units 0 and 1.
            glUniform1i(at(lit, "u_textures"), 0);
            glUniform1i(at(lit, "u_shadowMap"), 1);
            glUniform3fv(at(lit, "u_cameraPos"), 1, v.position);
            // The light arrays start with the sun in floats 0 to 2, followed by three fill lights
            // in floats 3 to 11. The fill light with index 1 is therefore at floats 6 to 8.
            glUniform3fv(at(lit, "u_sunDir"), 1, r_.lightDirs);
            glUniform3fv(at(lit, "u_sunColor"), 1, r_.lightColors);
            glUniform3fv(at(lit, "u_fillDir"), 3, r_.lightDirs + 3);
            glUniform3fv(at(lit, "u_fillColor"), 3, r_.lightColors + 3);
            glUniform3fv(at(lit, "u_ambientSky"), 1, r_.ambientSky);
            glUniform3fv(at(lit, "u_ambientGround"), 1, r_.ambientGround);
            glUniform3fv(at(lit, "u_fogColor"), 1, r_.fogColor);
            glUniform2fv(at(lit, "u_fog"), 1, r_.fog);
            glUniform3fv(at(lit, "u_shadow"), 1, r_.shadow);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D_ARRAY, textures_);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, shadowTex_);
            // Unit 0 is made active again because the texture binds for the sky and the blended
            // pass below rely on it.
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glDisable(GL_BLEND);
            // Front faces wind clockwise here, the opposite of GL's default. With the default,
            // culling would drop the visible side.
            glFrontFace(GL_CW);
            glCullFace(GL_BACK);
            // Draws one batch of instances with whatever program and blend state is set, so the
            // opaque and blended passes share it.
            auto run = [&](const td::FrameRecord::Draw& d) {
                const Mesh& m = meshes_[d.mesh];
                if (m.doubleSided)
                    glDisable(GL_CULL_FACE);
                else
                    glEnable(GL_CULL_FACE);
                glBindVertexArray(m.vao);
                glBindBuffer(GL_ARRAY_BUFFER, g.instances);
                const size_t base = static_cast<size_t>(d.first) * 128;
                // All eight pointers are set for each draw: the start differs, and the shadow pass
                // has repointed 3 to 6 in the same vertex arrays. An instance is 128 bytes, so
                // first = 3 and column 5 give 384 + 80 = 464.
                for (GLuint c = 0; c < 8; ++c)
                    glVertexAttribPointer(
                        3 + c, 4, GL_FLOAT, GL_FALSE, 128,
                        reinterpret_cast<void*>(base + static_cast<size_t>(c) * 16));
                glDrawElementsInstanced(GL_TRIANGLES, m.count, GL_UNSIGNED_SHORT, nullptr, d.count);
                ++calls;
            };
            // Paced as the game is: the picture waits for its shadow map every frame.
            if (shadowDone) {
                // The flush bit sends the fence to the GPU, since waiting on one still queued
                // could last the full timeout. That limit is 1,000,000,000 ns, or one second.
                glClientWaitSync(shadowDone, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
                // A new fence is made for each shadowed view in each frame, so each is deleted
                // once waited for.
                glDeleteSync(shadowDone);
            }
            // Opaque meshes come first because the passes that blend mix with the colour already
            // there. The sky, blended meshes, lines and particles follow in that order.
            for (const auto& d : v.opaque)
                run(d);
            if (v.sky) {
                const GLuint s = sky_;
                glUseProgram(sky_);
                // The sky leaves the depth buffer alone, so later passes are still tested against
                // the opaque meshes only.
                glDepthMask(GL_FALSE);
                glDisable(GL_CULL_FACE);
                glUniform3fv(at(s, "u_forward"), 1, v.forward);
                glUniform3fv(at(s, "u_right"), 1, v.right);
                glUniform3fv(at(s, "u_up"), 1, v.up);
                glUniform3fv(at(s, "u_top"), 1, r_.skyTop);
                glUniform3fv(at(s, "u_horizon"), 1, r_.skyHorizon);
                glUniform3fv(at(s, "u_bottom"), 1, r_.skyBottom);
                glUniform3fv(at(s, "u_tint"), 1, r_.skyTint);
                glUniform3fv(at(s, "u_sunDir"), 1, r_.sunDir);
                glUniform3fv(at(s, "u_sunColor"), 1, r_.sunColor);
                glUniform1f(at(s, "u_sunSize"), r_.sunSize);
                glUniform2fv(at(s, "u_rotation"), 1, r_.rotation);
                glUniform1f(at(s, "u_stars"), r_.starAmount);
                glUniform1f(at(s, "u_cloudLight"), r_.cloudLight);
                glUniform1i(at(s, "u_clouds"), 0);
                glBindTexture(GL_TEXTURE_2D, clouds_);
                glBindVertexArray(particleVao_); // any VAO: the sky reads no attributes
                // Three vertices with no attribute data, so the shader has to derive their
                // positions itself.
                glDrawArrays(GL_TRIANGLES, 0, 3);
                ++calls;
                glDepthMask(GL_TRUE);
            }
            if (!v.blended.empty()) {
                // The sky may have switched programs. Uniform values stay with their program, so
                // the ones set on the lit shader earlier still hold.
                glUseProgram(lit_);
                glBindTexture(GL_TEXTURE_2D_ARRAY, textures_);
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                // Blended surfaces test depth but don't write it, so one can't hide another drawn
                // after it. They go out in the recorded order.
                glDepthMask(GL_FALSE);
                for (const auto& d : v.blended)
                    run(d);
                glDepthMask(GL_TRUE);
            }
            // Lines and particles are drawn from both sides, and the last mesh may have left
            // culling on.
            glDisable(GL_CULL_FACE);
            if (!v.lineIndices.empty()) {
                const GLuint l = line_;
                glBindVertexArray(g.lineVao);
                glUseProgram(line_);
                glUniformMatrix4fv(at(l, "u_viewProjection"), 1, GL_FALSE, v.viewProj);
                glUniform3fv(at(l, "u_cameraPos"), 1, v.position);
                glUniform2fv(at(l, "u_fog"), 1, r_.fog);
                glUniform3fv(at(l, "u_fogColor"), 1, r_.fogColor);
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glDepthMask(GL_FALSE);
                // Line indices are 32-bit, unlike the 16-bit ones of the meshes.
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(v.lineIndices.size()),
                               GL_UNSIGNED_INT, nullptr);
                ++calls;
                glDepthMask(GL_TRUE);
            }
            // A particle is 8 floats, or 32 bytes, so 80 floats make 10 particles.
            const int total = static_cast<int>(r_.particles.size() / 8);
            if (total > 0) {
                const GLuint p = particle_;
                glUseProgram(particle_);
                glUniformMatrix4fv(at(p, "u_viewProjection"), 1, GL_FALSE, v.viewProj);
                glUniform3fv(at(p, "u_cameraRight"), 1, v.right);
                glUniform3fv(at(p, "u_cameraUp"), 1, v.up);
                glUniform3fv(at(p, "u_cameraPos"), 1, v.position);
                glUniform2fv(at(p, "u_fog"), 1, r_.fog);
                glBindVertexArray(particleVao_);
                // Stays bound for both calls of the lambda below, whose pointer calls read from
                // it.
                glBindBuffer(GL_ARRAY_BUFFER, particles_);
                glEnable(GL_BLEND);
                glDepthMask(GL_FALSE);
                // Draws one group of particles as instanced quads, and skips an empty group. With
                // first = 3 the two attributes start at bytes 96 and 112.
                auto draw = [&](int first, int count, bool additive) {
                    if (count <= 0)
                        return;
                    glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
                    const size_t base = static_cast<size_t>(first) * 32;
                    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32,
                                          reinterpret_cast<void*>(base));
                    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 32,
                                          reinterpret_cast<void*>(base + 16));
                    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, count);
                    ++calls;
                };
                // The buffer holds the alpha-blended particles first and the additive ones after
                // them. With 10 in total and 6 alpha, the calls draw 0 to 5 and then 6 to 9.
                draw(0, r_.alphaParticles, false);
                draw(r_.alphaParticles, total - r_.alphaParticles, true);
                glDepthMask(GL_TRUE);
            }
            glDisable(GL_BLEND);
        }
        return calls;
    }

private:
    // Two detail levels for every mesh kind.
    static constexpr int kKeys = td::kMeshKindCount * 2;
    struct Mesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        // The number of indices, not triangles, as glDrawElementsInstanced expects.
        GLsizei count = 0;
        bool doubleSided = false;
    };
    static constexpr int kCopies = 3;
    // `instances` and `shadows` are not buffers of their own: each repeats one name from the copy
    // arrays below.
    struct View {
        GLuint instances = 0, shadows = 0, lineVao = 0, lineVbo = 0, lineIbo = 0;
        GLuint instanceCopies[kCopies] = {}, shadowCopies[kCopies] = {};
    };
    // Overwrites a buffer in place without resizing it, so the data must fit the size it was
    // created with. That holds because draw() passes the same record vectors the constructor used.
    static void rewrite(GLuint buffer, const std::vector<float>& data) {
        if (data.empty())
            return;
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(data.size() * sizeof(float)),
                        data.data());
    }

    // Builds a program from two sources. A shader that doesn't compile ends the process, since
    // figures from an incomplete frame would mean nothing.
    static GLuint program(const char* vs, const char* fs) {
        auto stage = [](GLenum type, const char* src) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            GLint ok = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
            if (!ok) {
                std::fprintf(stderr, "render floor: a shader does not compile\n");
                std::exit(1);
            }
            return s;
        };
        GLuint p = glCreateProgram();
        glAttachShader(p, stage(GL_VERTEX_SHADER, vs));
        glAttachShader(p, stage(GL_FRAGMENT_SHADER, fs));
        glLinkProgram(p);
        return p;
    }
    // Gives -1 for a name the program doesn't use, and GL ignores a uniform set at -1. That lets
    // draw() set the same uniforms whether or not stars or shadows were compiled in.
    static GLint at(GLuint program, const char* name) {
        return glGetUniformLocation(program, name);
    }
    // Leaves the new buffer bound to `target`. The constructor relies on this when it sets
    // attribute pointers right after. An empty vector gives a valid buffer of size 0.
    template <class T> static GLuint staticBuffer(GLenum target, const std::vector<T>& data) {
        GLuint b = 0;
        glGenBuffers(1, &b);
        glBindBuffer(target, b);
        glBufferData(target, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(),
                     GL_STATIC_DRAW);
        return b;
    }

    const td::FrameRecord& r_;
    bool upload_ = false;
    int copy_ = 0;
    GLuint lit_ = 0, sky_ = 0, shadow_ = 0, line_ = 0, particle_ = 0;
    // Indexed by the mesh number in the record's draws, in the order described in the constructor.
    Mesh meshes_[kKeys];
    // One entry per recorded view, at the same index as in the record.
    std::vector<View> views_;
    GLuint particleVao_ = 0, particles_ = 0;
    GLuint textures_ = 0, clouds_ = 0, shadowTex_ = 0, shadowFbo_ = 0;
};
