// The stand-in for the overlays: until they are built each of its calls does nothing, and says so
// once, and only once, in the debug log.

#include "engine/overlays/overlay_calls_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OverlayCallsPortStandIn, EachCallSaysOnceThatItDidNothing)
{
    OverlayCallsPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        standIn.SetText({}, {});
        standIn.AlterToAlpha({}, {}, {});
        standIn.AlterToPositionY({}, {}, {});
        standIn.AlterToScale({}, {}, {}, {});
        standIn.GetMetrics({}, {});
        standIn.GetPlacement({}, {});
        standIn.UpdateNodeTransform({});
        standIn.BeginFade({}, {}, {}, {}, {});
        standIn.StartFade({}, {}, {});
        standIn.IsFadeRunning({});
        standIn.AlterToPosition({}, {}, {}, {});
        standIn.AlterToOrientation({}, {}, {});
        standIn.AcceptsKind({}, {});
        standIn.SetTexture({}, {});
        standIn.SetDisplayTexture({}, {});
        standIn.GetLook({}, {});
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
        "OverlayCallsPort::SetText: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::AlterToAlpha: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::AlterToPositionY: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::AlterToScale: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::GetMetrics: the overlay system is not built; nothing answered\n",
        "OverlayCallsPort::GetPlacement: the overlay system is not built; nothing answered\n",
        "OverlayCallsPort::UpdateNodeTransform: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::BeginFade: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::StartFade: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::IsFadeRunning: the overlay system is not built; nothing answered\n",
        "OverlayCallsPort::AlterToPosition: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::AlterToOrientation: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::AcceptsKind: the overlay system is not built; nothing answered\n",
        "OverlayCallsPort::SetTexture: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::SetDisplayTexture: the overlay system is not built; nothing done\n",
        "OverlayCallsPort::GetLook: the overlay system is not built; nothing answered\n",
    }));
}

} // namespace
