#include "engine/physics/dynamics/sim_controller.h"

#include "platform/kernel/memory/memory.h"

namespace {

void FreeCurve(SimCurve*& curve)
{
    if (curve)
        bkFree(curve, 1);
    curve = nullptr;
}

} // namespace

void simDestroyController(SimSystemController* controller)
{
    if (!controller)
        return;
    if (controller->flags & kSimControllerOwnsCurves) {
        if (controller->type == kSimControllerAerofoil) {
            FreeCurve(controller->params.aerofoil.liftCurve);
            FreeCurve(controller->params.aerofoil.dragCurve);
        } else if (controller->type == kSimControllerGearbox) {
            FreeCurve(controller->params.gearbox.torqueCurve);
        }
    }
    bkFree(controller, 1);
}
