/*
 * Checks the fixed-size text builder in two ways. Its time text is compared with strftime's over
 * pairs of times and zone offsets. Its numbers and strings are compared with literal text, and a
 * string too long for the buffer must be cut at the end.
 */
#include "platform/os/last_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace {

// The hand-made time text against the C library's, at the edges of days,
// months, years, leap days and centuries, before and after 1970, either side
// of UTC.
TEST(LastWords, TimeTextIsTheClassicLayoutOfTheCLibrary) {
    constexpr std::time_t kTimes[] = {
        0,          -1,         86399,      951782400,   951868799,  // 2000-02-29: a leap century
        4107542399, 4107542400,  // 2100-02-28/03-01: no leap day
        1709164800, 1735689599, 1798761600, -2208988800, 2147483647,
    };
    constexpr long kOffsets[] = {0, 3600, -10800, 19800, -43200, 50400};
    for (const std::time_t time : kTimes) {
        for (const long offset : kOffsets) {
            // gmtime_r knows no zones, so the offset is added first: -1 at 3600 becomes 3599,
            // which is 00:59:59 on 1 January 1970.
            const std::time_t shifted = time + offset;
            std::tm broken{};
            ASSERT_NE(gmtime_r(&shifted, &broken), nullptr);
            char expected[32];
            ASSERT_EQ(std::strftime(expected, sizeof expected, "%a %b %d %H:%M:%S %Y", &broken),
                      24u);
            os::FixedText text;
            text.AddTime(time, offset);
            EXPECT_EQ(std::string(text.Text()), expected) << time << " at " << offset;
        }
    }
}

TEST(LastWords, NumbersAndTextFitTheLineAndAreCutAtItsEnd) {
    os::FixedText text;
    text.AddHex(0).Add(" ").AddHex(0x10).Add(" ").AddHex(UINTPTR_MAX).Add(" ");
    text.AddDecimal(0).Add(" ").AddDecimal(7, 2).Add(" ").AddDecimal(UINT64_MAX).Add(" ");
    // The second argument is a least width, so 7 at 2 gives "07" but 12345 at 3 keeps all its
    // digits. A null string adds nothing.
    text.AddDecimal(12345, 3).Add(nullptr);
    EXPECT_EQ(std::string(text.Text()),
              "0x0 0x10 0xffffffffffffffff 0 07 18446744073709551615 12345");

    os::FixedText full;
    const std::string line(1000, 'x');
    full.Add(line.c_str()).Add("more");
    EXPECT_EQ(full.Size(), std::string(full.Text()).size());
    EXPECT_GT(full.Size(), 255u);
    EXPECT_LT(full.Size(), line.size());
    EXPECT_EQ(std::string(full.Text()), line.substr(0, full.Size()));
}

}  // namespace
