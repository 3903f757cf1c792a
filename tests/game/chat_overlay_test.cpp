// The chat over the game: which lines show where and how strongly as they age,
// with the entry closed and open, and the lines' letters in the font's code page.
#include "game/view/chat_overlay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Ages in the cases are built from the class's own constants, so the expected rows still hold if
// the times are changed.
constexpr float kShown = ChatOverlay::kShownSeconds;
constexpr float kFading = ChatOverlay::kFadingSeconds;
constexpr int32_t kStep = ChatOverlay::kLineHeight;

// Lines "0", "1", ... said `apart` seconds from one another, the last just now.
ChatOverlay Said(int count, float apart) {
    ChatOverlay chat;
    for (int i = 0; i < count; ++i) {
        // Time moves before each line is added, so the last line has age 0 and line i has age
        // (count - 1 - i) * apart. Three lines said 1 s apart end up 2, 1 and 0 s old.
        chat.Advance(apart);
        chat.Add("", std::to_string(i));
    }
    return chat;
}

TEST(ChatOverlayTest, LinesShowNewestAtTheBottomAndFadeOutInTheOrderTheyCame) {
    struct Case {
        const char* what;
        int count;
        float apart, later;
        bool open;
        size_t rows;
        const char* oldest;  // the first row's text
        uint32_t oldestAlpha, newestAlpha;
        int32_t newestY;
    };
    const Case cases[] = {
        {"one fresh line", 1, 0, 0, false, 1, "0", 255, 255, ChatOverlay::kNewestY},
        {"over the game, the newest five", 9, 0.1f, 0, false, 5, "4", 255, 255,
         ChatOverlay::kNewestY},
        {"half faded", 1, 0, kShown + kFading / 2, false, 1, "0", 127, 127, ChatOverlay::kNewestY},
        {"gone once faded", 3, 0, kShown + kFading, false, 0, "", 0, 0, 0},
        {"the old ones gone, the new one stays", 3, kShown + kFading / 2, 0, false, 2, "1", 127,
         255, ChatOverlay::kNewestY},
        {"the scroll-back shows faded lines too", 3, 0, kShown * 10, true, 3, "0", 255, 255,
         ChatOverlay::kEntryY - 2 * kStep},
        {"the scroll-back keeps its last lines", 40, 1, 0, true, ChatOverlay::kScrollBack, "26",
         255, 255, ChatOverlay::kEntryY - 2 * kStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChatOverlay chat = Said(c.count, c.apart);
        chat.Advance(c.later);
        const std::vector<ChatRow> rows = LayOutChat(chat, c.open);
        ASSERT_EQ(rows.size(), c.rows);
        // Showing() speaks of the closed chat, so it is compared with the closed layout even in
        // the cases that open the entry.
        EXPECT_EQ(chat.Showing(), !LayOutChat(chat, false).empty());
        if (rows.empty())
            continue;
        // A row's line is an index into all the lines kept, not a row number. Lines said with an
        // empty name hold the bare text, with no colon before it.
        EXPECT_EQ(chat.Lines()[rows.front().line].text, c.oldest);
        EXPECT_EQ(rows.front().alpha, c.oldestAlpha);
        EXPECT_EQ(rows.back().alpha, c.newestAlpha);
        EXPECT_EQ(rows.back().y, c.newestY);
        EXPECT_EQ(chat.Lines()[rows.back().line].text, std::to_string(c.count - 1));
        for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].y, rows[i - 1].y + kStep);
    }
}

TEST(ChatOverlayTest, LettersOutsideTheFontBecomeQuestionMarks) {
    const struct {
        const char* utf8;
        const char* shown;
    } cases[] = {
        {"gg, well played", "gg, well played"},
        {"ol\xC3\xA1 \xC3\xA7\xC3\xA3o", "ol\xE1 \xE7\xE3o"},  // Latin-1 kept
        {"\xE2\x82\xAC 5", "? 5"},                             // the euro sign
        {"\xF0\x9F\x98\x80!", "?!"},                           // beyond the plane
        {"a\xC3", "a?"},                                       // cut short
        {"\xC0\xAF", "??"},                                    // overlong
        {"\xC2\x85x", "?x"},                                   // a C1 control
    };
    // A valid character outside the font gives one mark however many bytes it takes, as the three
    // of the euro sign do, while the two bytes of the overlong form give one each.
    for (const auto& c : cases) EXPECT_EQ(ChatCodePage(c.utf8), c.shown) << c.utf8;
    ChatOverlay chat;
    chat.Add("Jo\xE3o", "ol\xC3\xA1");
    // Only the text is converted. Read as UTF-8, the single byte E3 in the name would be malformed
    // and would be lost.
    EXPECT_EQ(chat.Lines()[0].text, "Jo\xE3o: ol\xE1") << "the name is in the code page already";
}

}  // namespace
