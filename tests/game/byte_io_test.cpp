// The little-endian writer and reader the byte form and the packets share: the
// same bytes whether they grow a vector or fill a fixed buffer, each value read
// back as written, a fixed buffer that refuses the whole once something does
// not fit, and a length written over bytes already there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/sim/byte_reader.h"
#include "game/sim/byte_writer.h"

namespace {

void WriteValues(ByteWriter& out) {
    out.U8(0xA5);
    out.U16(0x1234);
    out.U32(0x11223344);
    out.U64(0x0102030405060708ull);
    out.I16(-2);
    out.I32(-300000);
    out.F32(-0.0f);
    out.Bytes("xyz", 3);
    out.Bytes(nullptr, 0);
}

const std::vector<uint8_t> kValueBytes = {
    0xA5,                                            // U8
    0x34, 0x12,                                      // U16
    0x44, 0x33, 0x22, 0x11,                          // U32
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // U64
    0xFE, 0xFF,                                      // I16 -2
    0x20, 0x6C, 0xFB, 0xFF,                          // I32 -300000
    0x00, 0x00, 0x00, 0x80,                          // F32 -0: the sign bit kept
    'x',  'y',  'z',
};

TEST(ByteIoTest, BothWritersGiveTheSameLittleEndianBytesAndTheReaderTakesThemBack) {
    std::vector<uint8_t> grown = {0xEE};  // written after what is there
    ByteWriter onto(grown);
    WriteValues(onto);
    ASSERT_EQ(onto.Size(), 1 + kValueBytes.size());
    EXPECT_EQ(std::vector<uint8_t>(grown.begin() + 1, grown.end()), kValueBytes);
    EXPECT_EQ(grown[0], 0xEE);

    std::vector<uint8_t> fixed(kValueBytes.size());
    ByteWriter into(fixed.data(), fixed.size());
    WriteValues(into);
    ASSERT_EQ(into.Size(), kValueBytes.size()) << "exactly full is not too full";
    EXPECT_EQ(fixed, kValueBytes);

    ByteReader in(fixed.data(), fixed.size(), "curto");
    EXPECT_EQ(in.U8(), 0xA5);
    EXPECT_EQ(in.U16(), 0x1234);
    EXPECT_EQ(in.U32(), 0x11223344u);
    EXPECT_EQ(in.U64(), 0x0102030405060708ull);
    EXPECT_EQ(in.I16(), -2);
    EXPECT_EQ(in.I32(), -300000);
    const float zero = in.F32("infinito");
    EXPECT_TRUE(zero == 0.0f && std::signbit(zero));
    const uint8_t* text = in.Bytes(3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::memcmp(text, "xyz", 3), 0);
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(in.Left(), 0u);
    EXPECT_EQ(in.U8(), 0);
    EXPECT_STREQ(in.Why(), "curto");
}

TEST(ByteIoTest, AFixedBufferRefusesTheWholeOnceSomethingDoesNotFit) {
    const struct Case {
        const char* name;
        void (*write)(ByteWriter&);
    } cases[] = {
        {"a number past the end",
         [](ByteWriter& w) {
             w.U32(1);
             w.U16(2);
         }},
        {"bytes past the end",
         [](ByteWriter& w) {
             w.U8(1);
             w.Bytes("abcdef", 6);
         }},
        {"refused by its writer",
         [](ByteWriter& w) {
             w.U8(1);
             w.Fail();
         }},
        {"refused, then more",
         [](ByteWriter& w) {
             w.Fail();
             w.U8(1);
         }},
    };
    for (const Case& c : cases) {
        uint8_t buffer[6] = {};
        ByteWriter out(buffer, 5);  // the sixth byte is a guard
        c.write(out);
        EXPECT_EQ(out.Size(), 0u) << c.name;
        EXPECT_EQ(buffer[5], 0) << c.name << ": written past the capacity";
        out.U8(7);
        EXPECT_EQ(out.Size(), 0u) << c.name << ": nothing after a refusal";
    }
}

TEST(ByteIoTest, ALengthGoesOverBytesAlreadyWrittenAndNowhereElse) {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.U16(0xBEEF);
    out.U32(0);
    out.U8(9);
    out.U32At(2, 0xCAFEF00D);
    out.U32At(4, 1);  // would reach past what is written
    out.U32At(100, 1);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xEF, 0xBE, 0x0D, 0xF0, 0xFE, 0xCA, 9}));
}

}  // namespace
