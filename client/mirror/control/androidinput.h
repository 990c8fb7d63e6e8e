#ifndef ANDROIDINPUT_H
#define ANDROIDINPUT_H

#include <QtGlobal>

// Android's values for the fields of key and touch messages.
namespace AndroidInput {

constexpr int AKEY_EVENT_ACTION_DOWN = 0;
constexpr int AKEY_EVENT_ACTION_UP = 1;

constexpr int AMOTION_EVENT_ACTION_DOWN = 0;
constexpr int AMOTION_EVENT_ACTION_UP = 1;
constexpr int AMOTION_EVENT_ACTION_MOVE = 2;

constexpr int AMOTION_EVENT_BUTTON_PRIMARY = 0x1;

// The pointer id of the mouse: all 64 bits set.
constexpr quint64 POINTER_ID_MOUSE = ~quint64(0);

constexpr int AKEYCODE_HOME = 3;
constexpr int AKEYCODE_BACK = 4;
constexpr int AKEYCODE_VOLUME_UP = 24;
constexpr int AKEYCODE_VOLUME_DOWN = 25;
constexpr int AKEYCODE_POWER = 26;
constexpr int AKEYCODE_MENU = 82;
constexpr int AKEYCODE_APP_SWITCH = 187;
constexpr int AKEYCODE_CUT = 277;
constexpr int AKEYCODE_COPY = 278;

constexpr int COPY_KEY_COPY = 1;
constexpr int COPY_KEY_CUT = 2;

} // namespace AndroidInput

#endif // ANDROIDINPUT_H
