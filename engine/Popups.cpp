/*
 * Runs pop-ups that time themselves out: a handler is called again and again with the elapsed
 * milliseconds and returns 0 while its pop-up stays up, 1 when it should end. The call with first
 * set loads the full time, and later calls count it down in a global.
 */
#include "engine/Popups.h"

int32_t m_fiveEncPopupCount = 0;
int32_t m_projectRamPopupCount = 0;

static bool isTurn(e_pushpot_cmd command)
{
    return command == kPushPotUp || command == kPushPotDown || command == kPushPotUpLarge ||
           command == kPushPotDownLarge;
}

// Counts a pop-up's time down by the elapsed milliseconds; true once it ran out.
static bool countDown(int32_t* count, int32_t elapsed)
{
    // An elapsed time of zero or less leaves the count alone. With 500 left, 600 elapsed gives
    // -100, which is set back to 0 and reported as run out.
    if (elapsed > 0)
        *count -= elapsed;
    if (*count > 0)
        return false;
    *count = 0;
    return true;
}

int32_t fiveenc_popup_task(uint8_t first, e_pushpot_cmd command, int32_t, uint32_t, int32_t elapsed, uint8_t, uint8_t)
{
    // Every change keeps the pop-up up for its full time again.
    if (first != 0 || isTurn(command))
    {
        m_fiveEncPopupCount = FIVE_ENC_POPUP_TIME;
        return 0;
    }
    return countDown(&m_fiveEncPopupCount, elapsed) ? 1 : 0;
}

void InitEncCallback(ControlHandler* handlerSlot)
{
    // With no time loaded, a call without first or a turn ends the pop-up at once.
    m_fiveEncPopupCount = 0;
    if (handlerSlot != nullptr)
        *handlerSlot = fiveenc_popup_task;
}

int32_t unit_system_task(uint8_t, e_pushpot_cmd, int32_t, uint32_t, int32_t, uint8_t, uint8_t)
{
    return 0;
}

int32_t project_ram_task(uint8_t first, e_pushpot_cmd command, int32_t, uint32_t, int32_t elapsed, uint8_t, uint8_t)
{
    if (first != 0)
    {
        m_projectRamPopupCount = PROJECT_RAM_POPUP_TIME;
        return 0;
    }
    // Turns do not extend this pop-up; these two commands end it early.
    if (command == kPushPotBack || command == kPushPotClose)
    {
        m_projectRamPopupCount = 0;
        return 1;
    }
    return countDown(&m_projectRamPopupCount, elapsed) ? 1 : 0;
}
