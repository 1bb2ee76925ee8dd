/*
 * Checks that RoundedImage::Draw appends exactly what ImDrawList::AddImageRounded appends for the
 * same inputs. One RoundedImage runs through a sequence of frames, each drawn into a fresh list,
 * with the image and list setup changing between them. Whatever the object keeps from one frame
 * must still give a match once any input changes.
 */
#include <cstdint>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "DrawnBuffers.h"
#include "TestHost.h"
#include "overlay/RoundedImage.h"

namespace {

// Two made-up texture ids that only need to differ from each other.
const ImTextureID kCover = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0xC0FE));
const ImTextureID kOther = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0xBEEF));

// Each frame draws into a fresh list; the kept cover must come out as
// AddImageRounded draws it, whether it was kept or drawn anew.
TEST(RoundedImageTest, AppendsWhatAddImageRoundedDraws) {
    TestHost host;
    host.NewFrame();
    const ImVec4 window(100, 50, 325, 120);
    // Each row changes one thing from the row before: repeat, shapes already in the list, current
    // texture, position, texture, alpha, rounding, anti-aliasing, zero rounding, zero alpha. The
    // last row returns to an earlier rounded case.
    struct {
        const char* name;
        ImTextureID texture;
        ImVec2 min, max;
        ImU32 tint;
        float rounding;
        bool antiAliased;
        bool shapeBefore;     // the list already holds vertices
        bool textureCurrent;  // the cover's texture is the list's already
    } frames[] = {
        {"first frame", kCover, ImVec2(104, 54), ImVec2(166, 116), IM_COL32_WHITE, 4, true, false, false},
        {"the same again", kCover, ImVec2(104, 54), ImVec2(166, 116), IM_COL32_WHITE, 4, true, false, false},
        {"after other shapes", kCover, ImVec2(104, 54), ImVec2(166, 116), IM_COL32_WHITE, 4, true, true, false},
        {"its texture already current", kCover, ImVec2(104, 54), ImVec2(166, 116), IM_COL32_WHITE, 4, true, true, true},
        {"moved", kCover, ImVec2(119.5f, 69.5f), ImVec2(150.5f, 100.5f), IM_COL32_WHITE, 4, true, false, false},
        {"another texture", kOther, ImVec2(119.5f, 69.5f), ImVec2(150.5f, 100.5f), IM_COL32_WHITE, 4, true, false,
         false},
        {"half transparent", kOther, ImVec2(119.5f, 69.5f), ImVec2(150.5f, 100.5f), IM_COL32(255, 255, 255, 128), 4,
         true, false, false},
        {"rounder", kOther, ImVec2(119.5f, 69.5f), ImVec2(150.5f, 100.5f), IM_COL32(255, 255, 255, 128), 12, true,
         false, false},
        {"without anti-aliasing", kOther, ImVec2(119.5f, 69.5f), ImVec2(150.5f, 100.5f), IM_COL32(255, 255, 255, 128),
         12, false, false, false},
        {"square", kOther, ImVec2(119.5f, 69.5f), ImVec2(150.5f, 100.5f), IM_COL32_WHITE, 0, true, false, false},
        {"invisible", kOther, ImVec2(119.5f, 69.5f), ImVec2(150.5f, 100.5f), IM_COL32(255, 255, 255, 0), 4, true,
         false, false},
        {"rounded again after those", kOther, ImVec2(119.5f, 69.5f), ImVec2(150.5f, 100.5f),
         IM_COL32(255, 255, 255, 128), 12, false, false, false},
    };
    // A single object for every frame, so anything it keeps carries from one frame into the next.
    RoundedImage image;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        // The same setup runs on both lists, so they differ only in the call that draws the image.
        const auto setUp = [&](ImDrawList& list) {
            list.Flags = f.antiAliased ? list.Flags | ImDrawListFlags_AntiAliasedFill
                                       : list.Flags & ~ImDrawListFlags_AntiAliasedFill;
            if (f.shapeBefore) list.AddRectFilled(ImVec2(101, 51), ImVec2(324, 119), IM_COL32(25, 51, 76, 250), 6);
            // Makes the cover's texture the list's current one before the draw call.
            if (f.textureCurrent) list.PushTextureID(f.texture);
        };
        const DrawnBuffers expected = DrawIntoFreshList(window, [&](ImDrawList& list) {
            setUp(list);
            list.AddImageRounded(f.texture, f.min, f.max, ImVec2(0, 0), ImVec2(1, 1), f.tint, f.rounding,
                                 ImDrawFlags_RoundCornersAll);
        });
        const DrawnBuffers actual = DrawIntoFreshList(window, [&](ImDrawList& list) {
            setUp(list);
            image.Draw(&list, f.texture, f.min, f.max, f.tint, f.rounding);
        });
        // Compares the two lists' drawn buffers, which the test expects to be identical.
        ExpectSameBuffers(actual, expected);
    }
    // Closes the frame opened at the start of the test.
    host.EndFrame();
}

}  // namespace
