/*
 * Edits a name in place in a buffer of fixed size, one character at a time. StartRename has to
 * come first: it attaches the buffers, clears everything after the text to NUL and saves the copy
 * that RestoreName brings back. From then on the editing functions change the place under the
 * cursor, while AutoSelect moves the cursor during a held turn.
 */
#include "engine/CharEditor.h"

#include <cstring>

// Characters a name may hold, in the order a turn steps through them. The
// characters that file systems refuse (" * / : < > ? \ | ~) are left out.
const char cCharEditOrder[] = "!#$%&'()+,-.;=@[]^_`{}0123456789 "
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const int32_t cCharEditOrderNum = static_cast<int32_t>(sizeof(cCharEditOrder) - 1);

static bool isUsable(const CharEditor* editor)
{
    return editor != nullptr && editor->text != nullptr && editor->size >= 2;
}

void StartRename(CharEditor* editor, char* text, char* backup, int32_t size)
{
    // The size is kept in one byte, hence the limit of 255. A refused call leaves the editor as it
    // was.
    if (editor == nullptr || text == nullptr || backup == nullptr || size < 2 || size > 255)
        return;
    editor->text = text;
    editor->backup = backup;
    editor->size = static_cast<uint8_t>(size);
    editor->cursor = 0;
    editor->repeatTimer = 0;
    editor->repeatDirection = 0;

    // The terminator goes in first so that strlen stops inside the buffer.
    text[size - 1] = '\0';
    backup[size - 1] = '\0';
    const size_t length = std::strlen(text);
    std::memset(text + length, 0, static_cast<size_t>(size - 1) - length);
    std::memcpy(backup, text, static_cast<size_t>(size));
}

// Removes the character under the cursor, not the one before it: ABCD with the cursor on B becomes
// ACD.
void Backspace(CharEditor* editor)
{
    if (!isUsable(editor))
        return;
    const int32_t last = editor->size - 2; // the last place before the terminator
    for (int32_t i = editor->cursor; i < last; ++i)
        editor->text[i] = editor->text[i + 1];
    if (editor->cursor <= last)
        editor->text[last] = '\0';
}

// Shifts the rest right, and in a full text the last character falls out: with size 5 and the
// cursor on B, ABCD becomes A, space, B, C.
void InsertChara(CharEditor* editor)
{
    if (!isUsable(editor))
        return;
    const int32_t last = editor->size - 2;
    if (editor->cursor > last)
        return;
    for (int32_t i = last; i > editor->cursor; --i)
        editor->text[i] = editor->text[i - 1];
    editor->text[editor->cursor] = ' ';
}

void SelectNext(CharEditor* editor)
{
    if (!isUsable(editor))
        return;
    // The cursor may rest on the first empty place but not step beyond it, so typing leaves no
    // gap.
    if (editor->cursor + 1 <= editor->size - 2 && editor->text[editor->cursor] != '\0')
        ++editor->cursor;
}

void SelectPrev(CharEditor* editor)
{
    if (!isUsable(editor))
        return;
    if (editor->cursor > 0)
        --editor->cursor;
}

void RestoreName(CharEditor* editor)
{
    if (!isUsable(editor) || editor->backup == nullptr)
        return;
    std::memcpy(editor->text, editor->backup, editor->size);
}

void _ChangeChara(CharEditor* editor, int32_t direction)
{
    if (!isUsable(editor) || editor->cursor > editor->size - 2)
        return;
    char& c = editor->text[editor->cursor];
    // Asked for NUL, strchr would find the terminator of the order string, so an empty place is
    // tested first.
    const char* place = c != '\0' ? std::strchr(cCharEditOrder, c) : nullptr;
    if (place == nullptr)
    {
        // An empty place, or a character a name cannot hold, becomes a space.
        c = ' ';
        return;
    }
    const int32_t index = static_cast<int32_t>(place - cCharEditOrder) + (direction > 0 ? 1 : -1);
    if (index >= 0 && index < cCharEditOrderNum)
        c = cCharEditOrder[index];
}

void ChangeCharaNext(CharEditor* editor)
{
    _ChangeChara(editor, 1);
}

void ChangeCharaPrev(CharEditor* editor)
{
    _ChangeChara(editor, -1);
}

static void moveCursor(CharEditor* editor, int32_t direction)
{
    if (direction > 0)
        SelectNext(editor);
    else
        SelectPrev(editor);
}

void AutoSelect(CharEditor* editor, int32_t direction, int32_t elapsed)
{
    if (!isUsable(editor) || direction == 0)
        return;
    // A new direction is only noted here; the next call in the same direction makes the first
    // move.
    if (direction != editor->repeatDirection)
    {
        editor->repeatDirection = direction;
        editor->repeatTimer = 0;
        return;
    }
    const int32_t before = editor->repeatTimer;
    const int32_t step = elapsed > 0 ? elapsed : 0;
    if (before == 0)
    {
        moveCursor(editor, direction);
        // Keep the timer off 0 so that the next call does not count as the first.
        editor->repeatTimer = step > 0 ? step : 1;
        return;
    }
    editor->repeatTimer = before + step;
    // At 50 ms per call the timer goes from 400 to 450 and moves, then reaches 500, moves and
    // falls back to 420; from there every second call moves.
    if (before < CHAR_EDIT_REPEAT_DELAY && editor->repeatTimer >= CHAR_EDIT_REPEAT_DELAY)
    {
        moveCursor(editor, direction);
    }
    else if (editor->repeatTimer >= CHAR_EDIT_REPEAT_DELAY + CHAR_EDIT_REPEAT_INTERVAL)
    {
        moveCursor(editor, direction);
        editor->repeatTimer = CHAR_EDIT_REPEAT_DELAY;
    }
}

// The direction is kept, so the next call in that direction moves at once.
void StopAutoSelect(CharEditor* editor)
{
    if (editor != nullptr)
        editor->repeatTimer = 0;
}
