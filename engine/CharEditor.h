#pragma once

// The device's character editor for names (projects, tracks): a cursor over
// a NUL-terminated text of a fixed size, characters stepped through a fixed
// order, and the held-turn repeat of the cursor.

#include <cstdint>

struct CharEditor
{
    char* text;   // the text being edited (size bytes)
    char* backup; // the text as it was (size bytes)
    uint8_t cursor;
    uint8_t size;            // including the terminator
    int32_t repeatTimer;     // milliseconds the cursor turn has been held
    int32_t repeatDirection; // last direction of the held turn (+1, -1; 0 none)
};

// Cursor repeat while a turn is held: first move at once, the second after
// this long, then one every CHAR_EDIT_REPEAT_INTERVAL.
constexpr int32_t CHAR_EDIT_REPEAT_DELAY = 420;
constexpr int32_t CHAR_EDIT_REPEAT_INTERVAL = 75;

// The order in which a character steps up and down (no wrapping).
extern const char cCharEditOrder[];
extern const int32_t cCharEditOrderNum;

void StartRename(CharEditor* editor, char* text, char* backup, int32_t size);
void Backspace(CharEditor* editor);
void InsertChara(CharEditor* editor);
void SelectNext(CharEditor* editor);
void SelectPrev(CharEditor* editor);
void RestoreName(CharEditor* editor);
void _ChangeChara(CharEditor* editor, int32_t direction);
void ChangeCharaNext(CharEditor* editor);
void ChangeCharaPrev(CharEditor* editor);
void AutoSelect(CharEditor* editor, int32_t direction, int32_t elapsed);
void StopAutoSelect(CharEditor* editor);
