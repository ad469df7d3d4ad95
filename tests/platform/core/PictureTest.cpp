// Where the game's picture lies in the window: the whole window, or a landscape band across a
// portrait-shaped one, and window points mapped into it.
#include <gtest/gtest.h>

#include "platform/core/World.h"

TEST(Picture, ALandscapeGameKeepsALandscapePictureInAnyWindow) {
    struct Case {
        int w, h;
        const char* orientation;
        int picW, picH, x, y;
    } cases[] = {
        {1280, 720, "LandscapeLeft", 1280, 720, 0, 0},
        {1000, 800, "LandscapeLeft", 1000, 800, 0, 0}, // wider than tall: all of it
        {800, 800, "LandscapeLeft", 800, 800, 0, 0},
        {720, 1280, "LandscapeLeft", 720, 405, 0, 437}, // a centred 16:9 band
        {600, 1000, "LandscapeRight", 600, 338, 0, 331},
        {720, 1280, "Portrait", 720, 1280, 0, 0}, // a portrait game fills it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.orientation);
        td::PlatformState ps;
        ps.orientation = c.orientation;
        ps.placePicture(c.w, c.h);
        EXPECT_EQ(ps.screenWidth, c.picW);
        EXPECT_EQ(ps.screenHeight, c.picH);
        EXPECT_EQ(ps.viewX, c.x);
        EXPECT_EQ(ps.viewY, c.y);
        EXPECT_EQ(ps.drawableWidth, c.w);
        EXPECT_EQ(ps.drawableHeight, c.h);
    }
}

TEST(Picture, WindowPointsLandInThePicture) {
    td::PlatformState ps;
    ps.placePicture(720, 1280);
    // The window's top-left corner is above the band; its centre is the picture's centre.
    td::Vec2 centre = ps.windowToPicture(360, 640, 720, 1280);
    EXPECT_FLOAT_EQ(centre.x, 360);
    EXPECT_FLOAT_EQ(centre.y, 640 - 437);
    td::Vec2 bandTop = ps.windowToPicture(0, 1280 - 437 - 405, 720, 1280);
    EXPECT_FLOAT_EQ(bandTop.y, 405);
    // A high-density drawable twice the window's size.
    ps.placePicture(1440, 2560);
    td::Vec2 p = ps.windowToPicture(360, 640, 720, 1280);
    EXPECT_FLOAT_EQ(p.x, 720);
    EXPECT_FLOAT_EQ(p.y, 1280 - static_cast<float>(ps.viewY));
}
