#include "engine/CharEditor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

// An editor over a text of the given size (terminator included).
struct Editor
{
    explicit Editor(const char* initial, int size = 8) : text(static_cast<size_t>(size), 'x'), backup(text)
    {
        std::memcpy(text.data(), initial, std::min(std::strlen(initial) + 1, text.size()));
        StartRename(&editor, text.data(), backup.data(), size);
    }

    std::string str() const { return std::string(text.data()); }

    std::vector<char> text;
    std::vector<char> backup;
    CharEditor editor{};
};

} // namespace

TEST(CharEditor, StartTerminatesPadsAndBacksUpTheText)
{
    Editor e("ab", 6);
    EXPECT_EQ(e.editor.cursor, 0);
    EXPECT_EQ(e.editor.size, 6);
    const char expected[6] = {'a', 'b', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(e.text.data(), expected, 6), 0);
    EXPECT_EQ(std::memcmp(e.backup.data(), expected, 6), 0);

    Editor full("abcdefghij", 6); // longer than the field: cut before the terminator
    EXPECT_EQ(full.str(), "abcde");
    EXPECT_EQ(std::string(full.backup.data()), "abcde");
}

TEST(CharEditor, CharactersStepThroughTheOrderWithoutWrapping)
{
    struct Step
    {
        char from;
        int direction;
        char to;
    };
    const Step steps[] = {
        {'!', -1, '!'}, {'z', 1, 'z'}, // the two ends stay
        {'!', 1, '#'},  {'=', 1, '@'},  {'@', 1, '['},  {'}', 1, '0'},  {'9', 1, ' '}, {' ', 1, 'A'},  {'Z', 1, 'a'},
        {'a', -1, 'Z'}, {'A', -1, ' '}, {'0', -1, '}'}, {'[', -1, '@'}, {')', 1, '+'}, {';', -1, '.'},
    };
    for (const Step& s : steps)
    {
        const char initial[2] = {s.from, 0};
        Editor e(initial);
        _ChangeChara(&e.editor, s.direction);
        EXPECT_EQ(e.text[0], s.to) << "from '" << s.from << "' " << s.direction;
    }
}

TEST(CharEditor, AnEmptyPlaceBecomesASpace)
{
    Editor e("a");
    SelectNext(&e.editor);
    ASSERT_EQ(e.editor.cursor, 1);
    ChangeCharaPrev(&e.editor);
    EXPECT_EQ(e.str(), "a ");
}

TEST(CharEditor, StepsVisitEveryCharacterOfTheOrderAndNoForbiddenOne)
{
    Editor e("!");
    std::set<char> seen{'!'};
    for (int i = 0; i < 200; ++i)
    {
        ChangeCharaNext(&e.editor);
        seen.insert(e.text[0]);
    }
    EXPECT_EQ(e.text[0], 'z');
    EXPECT_EQ(seen.size(), 85u); // 22 signs, 10 digits, space, 52 letters
    for (char forbidden : std::string("\"*/:<>?\\|~"))
        EXPECT_EQ(seen.count(forbidden), 0u) << forbidden;
}

TEST(CharEditor, CursorMovesOnlyOverTheTextAndInsideTheField)
{
    Editor e("abc", 8);
    for (int i = 0; i < 10; ++i)
        SelectNext(&e.editor);
    EXPECT_EQ(e.editor.cursor, 3); // on the first empty place, not past it
    Editor full("abcd", 5);
    for (int i = 0; i < 10; ++i)
        SelectNext(&full.editor);
    EXPECT_EQ(full.editor.cursor, 3); // size - 2: the last place before the terminator
    for (int i = 0; i < 10; ++i)
        SelectPrev(&full.editor);
    EXPECT_EQ(full.editor.cursor, 0);
}

TEST(CharEditor, InsertAndBackspaceShiftTheRestOfTheText)
{
    Editor full("abcd", 5);
    SelectNext(&full.editor);
    InsertChara(&full.editor);
    EXPECT_EQ(full.str(), "a bc"); // the last character is lost
    EXPECT_EQ(full.text[4], 0);
    Backspace(&full.editor);
    EXPECT_EQ(full.str(), "abc");
    for (int i = 0; i < 3; ++i)
        SelectNext(&full.editor);
    Backspace(&full.editor); // on the empty place: nothing to remove
    EXPECT_EQ(full.str(), "abc");
    SelectPrev(&full.editor);
    Backspace(&full.editor);
    EXPECT_EQ(full.str(), "ab");
}

TEST(CharEditor, RestoreBringsBackTheTextAsItWas)
{
    Editor e("name");
    ChangeCharaNext(&e.editor);
    Backspace(&e.editor);
    InsertChara(&e.editor);
    RestoreName(&e.editor);
    EXPECT_EQ(e.str(), "name");
}

// Called every 5 ms while the cursor turn is held: the first call only
// notes the direction, the second moves, then 420 ms later, then every 75 ms.
TEST(CharEditor, HeldCursorTurnRepeatsAfterTheDelay)
{
    Editor e("abcdefghijklmnopqrstuvwxyz01234", 33);
    std::vector<int> moves;
    for (int call = 1; call <= 150; ++call)
    {
        const int before = e.editor.cursor;
        AutoSelect(&e.editor, 1, 5);
        if (e.editor.cursor != before)
            moves.push_back(call);
    }
    EXPECT_EQ(moves, (std::vector<int>{2, 85, 100, 115, 130, 145}));

    // Turning the other way only notes the new direction.
    const int before = e.editor.cursor;
    AutoSelect(&e.editor, -1, 5);
    EXPECT_EQ(e.editor.cursor, before);
    AutoSelect(&e.editor, -1, 5);
    EXPECT_EQ(e.editor.cursor, before - 1);

    // A stopped turn starts over: the next call in the same direction moves at once.
    StopAutoSelect(&e.editor);
    EXPECT_EQ(e.editor.repeatTimer, 0);
    AutoSelect(&e.editor, -1, 5);
    EXPECT_EQ(e.editor.cursor, before - 2);
}
