#include "inputconvertbase.h"

#include "controller.h"
#include "controlmsg.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    const double bounded = std::clamp(value, lowest, highest);
    double whole = std::floor(bounded);
    if (bounded - whole >= 0.5 && whole < highest)
        whole += 1.0;
    return static_cast<int>(whole);
}
