/*
 * Turns a framebuffer completeness status into short fixed text for error messages.
 */
#include "platform/render/GlUtil.h"

namespace td::gl {

const char* framebufferStatusText(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE:
        return "complete";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS:
        return "mismatched sizes";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "unsupported formats";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
        return "mismatched sample counts";
    // Catches every other value, including the 0 that glCheckFramebufferStatus returns on an
    // error, so callers get text and never null.
    default:
        return "incomplete";
    }
}

} // namespace td::gl
