// Occlusion queries on Wine's Direct3D 9: the samples of a real draw read back once ready,
// the answers to each GetData result through the device seam (the stored count kept on
// anything but success), queries without a device part, and the re-issue a device reset asks
// for.

#include "display/device/device_seam.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/device/queries.h"
#include "display/resources/buffers.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/frame_state.h"
#include "support/argb_colours.h"
#include "support/clip_colour_vertex.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

namespace {

using test_support::ClipVertex;
using test_support::RunWithDisplay;
using test_support::ScriptedDeviceLoss;
using test_support::kClipColourKind;
using test_support::kRed;

constexpr int kQueryWidth = 64;
constexpr int kQueryHeight = 32;
// Polls of a query before a test gives up on its result.
constexpr int kReadyPolls = 200;

void OpenQueryDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kQueryWidth, kQueryHeight, 32, 24, kDisplayFlagWindowed), 1);
    bdSetRenderState(kRsCullMode, 0, 0);
}

// One frame drawing the left half of the back buffer inside the query's begin and end.
uint32_t DrawLeftHalfInside(bdQuery* query)
{
    const ClipVertex left[4] = {{-1, 1, 0.5f, kRed}, {-1, -1, 0.5f, kRed}, {0, 1, 0.5f, kRed}, {0, -1, 0.5f, kRed}};
    EXPECT_EQ(bdBeginFrame(), 1);
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    bdQueryIssueBegin(query);
    bdDrawPrimitive(kPrimitiveTriangleStrip, left, 4, kClipColourKind);
    const uint32_t frame = bdQueryIssueEnd(query);
    bdEndFrame();
    bdPresentFrame(0, 0, 0, 0, kPresentSkipClear);
    return frame;
}

// The query's answer once the device has it; 0 when it never came within the polls.
int ReadWhenReady(bdQuery* query)
{
    for (int i = 0; i < kReadyPolls; ++i) {
        if (bdQueryGetResult(query) == 1)
            return 1;
        Sleep(5);
    }
    return 0;
}

// GetData answered as the test says, the rest of the device real.
struct ScriptedGetData {
    static HRESULT answer;
    static DWORD samples;
    static int calls;
    static HRESULT GetData(IDirect3DQuery9*, void* data, DWORD size, DWORD)
    {
        ++calls;
        if (data != nullptr && size >= sizeof(DWORD))
            *static_cast<DWORD*>(data) = samples;  // written whatever the answer, as a failing driver may
        return answer;
    }
    ScriptedGetData()
    {
        answer = S_OK;
        samples = 0;
        calls = 0;
        bdDeviceSeam seam{};
        seam.queryGetData = GetData;
        bdSetDeviceSeam(&seam);
    }
    ~ScriptedGetData() { bdSetDeviceSeam(nullptr); }
    ScriptedGetData(const ScriptedGetData&) = delete;
    ScriptedGetData& operator=(const ScriptedGetData&) = delete;
};
HRESULT ScriptedGetData::answer = S_OK;
DWORD ScriptedGetData::samples = 0;
int ScriptedGetData::calls = 0;

HRESULT RefuseCreate(IDirect3DDevice9*, D3DQUERYTYPE, IDirect3DQuery9** query)
{
    *query = nullptr;
    return D3DERR_NOTAVAILABLE;
}

TEST(Queries, OnlyOcclusionQueriesAreMadeAndOnlyOnADevice)
{
    EXPECT_EQ(bdCreateQuery(kQueryOcclusion, 0), nullptr) << "no device";
    RunWithDisplay([](HWND) {
        OpenQueryDisplay();
        EXPECT_EQ(bdCreateQuery(1, 0), nullptr) << "an unknown kind";
        bdDeviceSeam seam{};
        seam.createQuery = RefuseCreate;
        bdSetDeviceSeam(&seam);
        EXPECT_EQ(bdCreateQuery(kQueryOcclusion, 0), nullptr) << "the device made none";
        bdSetDeviceSeam(nullptr);
    });
}

TEST(Queries, TheSamplesOfADrawAreReadOnceReady)
{
    RunWithDisplay([](HWND) {
        OpenQueryDisplay();
        bdQuery* query = bdCreateQuery(kQueryOcclusion, 0);
        ASSERT_NE(query, nullptr) << "Wine's device makes occlusion queries";
        EXPECT_EQ(query->frame, bkGetFrameCounter());
        EXPECT_EQ(bdQueryGetResult(query), 0) << "no end issued yet";
        const uint32_t frame = DrawLeftHalfInside(query);
        EXPECT_EQ(frame, query->frame);
        EXPECT_NE(query->flags & kQueryEnded, 0u);
        ASSERT_EQ(ReadWhenReady(query), 1);
        EXPECT_EQ(query->result, uint32_t(kQueryWidth / 2 * kQueryHeight)) << "every pixel of the left half";
        // The result stays readable until the next end.
        EXPECT_EQ(bdQueryGetResult(query), 1);
        EXPECT_EQ(query->result, uint32_t(kQueryWidth / 2 * kQueryHeight));
        bdDeleteQuery(query);
    });
}

struct GetDataCase {
    const char* name;
    HRESULT answer;
    int expectAnswer;
    uint32_t expectResult;
};

TEST(Queries, OnlyASuccessfulReadStoresTheCount)
{
    // The query first holds 40 from a good read; the device then writes 99 and answers.
    const GetDataCase cases[] = {
        {"ready", S_OK, 1, 99},
        {"not ready", S_FALSE, 0, 40},
        {"device lost", D3DERR_DEVICELOST, 0, 40},
        {"invalid call", D3DERR_INVALIDCALL, 0, 40},
        {"failure", E_FAIL, 0, 40},
    };
    RunWithDisplay([&](HWND) {
        OpenQueryDisplay();
        bdQuery* query = bdCreateQuery(kQueryOcclusion, 0);
        ASSERT_NE(query, nullptr);
        ScriptedGetData script;
        for (const GetDataCase& c : cases) {
            SCOPED_TRACE(c.name);
            script.answer = S_OK;
            script.samples = 40;
            bdQueryIssueBegin(query);
            bdQueryIssueEnd(query);
            ASSERT_EQ(bdQueryGetResult(query), 1);
            ASSERT_EQ(query->result, 40u);
            script.answer = c.answer;
            script.samples = 99;
            EXPECT_EQ(bdQueryGetResult(query), c.expectAnswer);
            EXPECT_EQ(query->result, c.expectResult);
        }
        bdDeleteQuery(query);
    });
}

TEST(Queries, AQueryWithoutItsDevicePartAnswersZero)
{
    RunWithDisplay([](HWND) {
        OpenQueryDisplay();
        bdQuery* query = bdCreateQuery(kQueryOcclusion, 0);
        ASSERT_NE(query, nullptr);
        ScriptedGetData script;
        script.samples = 12;
        bdQueryIssueBegin(query);
        bdQueryIssueEnd(query);
        ASSERT_EQ(bdQueryGetResult(query), 1);
        bdReleaseQueries();
        EXPECT_EQ(query->query, nullptr);
        EXPECT_EQ(query->flags & kQueryEnded, 0u);
        EXPECT_EQ(bdQueryIssueBegin(query), 0);
        EXPECT_EQ(bdQueryIssueEnd(query), 0u);
        const int callsBefore = script.calls;
        EXPECT_EQ(bdQueryGetResult(query), 0);
        EXPECT_EQ(script.calls, callsBefore) << "nothing asked of a dropped query";
        EXPECT_EQ(query->result, 12u);
        bdRecreateQueries();
        EXPECT_NE(query->query, nullptr);
        bdDeleteQuery(nullptr);
        EXPECT_EQ(bdQueryGetResult(nullptr), 0);
    });
}

TEST(Queries, AfterADeviceResetAQueryAnswersOnlyOnceIssuedAgain)
{
    RunWithDisplay([](HWND) {
        OpenQueryDisplay();
        bdQuery* first = bdCreateQuery(kQueryOcclusion, 0);
        bdQuery* second = bdCreateQuery(kQueryOcclusion, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        DrawLeftHalfInside(first);
        ASSERT_EQ(ReadWhenReady(first), 1);
        const uint32_t before = first->result;
        {
            ScriptedDeviceLoss loss;
            loss.levels = {D3DERR_DEVICENOTRESET};
            bdPresentFrame(0, 0, 0, 0, 0);
            ASSERT_EQ(loss.resets, 1);
        }
        for (bdQuery* q : {first, second}) {
            EXPECT_NE(q->query, nullptr) << "made again on the reset device";
            EXPECT_EQ(q->frame, bkGetFrameCounter() - 1) << "stamped at the reset, before the present counted";
        }
        EXPECT_EQ(bdQueryGetResult(first), 0) << "the end before the reset is gone";
        EXPECT_EQ(first->result, before);
        DrawLeftHalfInside(first);
        EXPECT_EQ(ReadWhenReady(first), 1);
        EXPECT_EQ(first->result, uint32_t(kQueryWidth / 2 * kQueryHeight));
        bdDeleteQuery(first);
        bdDeleteQuery(second);
    });
}

} // namespace
