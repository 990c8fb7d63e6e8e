#include "inputconvertbase.h"

#include "controller.h"
#include "controlmsg.h"

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any screen, and small enough that a point plus a frame size (a
// QRect's right edge) is still an int.
constexpr double kCoordinateLimit = 1 << 30;

} // namespace

InputConvertBase::InputConvertBase(Controller *controller)
    : QObject(controller)
    , m_controller(controller)
{
}

InputConvertBase::~InputConvertBase() = default;

bool InputConvertBase::isCustomKeymapMode()
{
    return false;
}

void InputConvertBase::sendControlMsg(ControlMsg *msg)
{
    if (!msg)
        return;
    if (m_controller)
        m_controller->postControlMsg(msg);
    else
        delete msg;
}

int InputConvertBase::roundHalfUp(double value)
{
    if (std::isnan(value))
        return 0;
    const double bounded = std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
    double whole = std::floor(bounded);
    if (bounded - whole >= 0.5)
        whole += 1.0;
    return static_cast<int>(whole);
}
