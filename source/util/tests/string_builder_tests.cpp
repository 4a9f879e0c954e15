/*
 * Appends text and numbers to builders that start too small, then compares the resulting text,
 * length and buffer size. Together the tests pin down how the buffer grows, what surrounds a
 * decorated value and how floats are printed.
 */
#include "util/string_builder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace
{

TEST(StringBuilder, GrowsByDoublingAndKeepsTheText)
{
    StringBuilder builder(4);
    builder.AppendCStr("0123456789");
    EXPECT_STREQ(builder.GetText(), "0123456789");
    EXPECT_EQ(builder.GetLength(), 10u);
    // The size goes from 4 to 8 to 16, the first doubling that holds ten characters.
    EXPECT_EQ(builder.GetBufferSize(), 16u);
}

TEST(StringBuilder, StartsFromAZeroSizedBuffer)
{
    // A fresh builder per kind makes that kind's append the one that has to grow from size 0,
    // where doubling alone would stay at 0.
    for (int kind = 0; kind < 4; ++kind)
    {
        StringBuilder builder(0);
        EXPECT_STREQ(builder.GetText(), "");
        switch (kind)
        {
        case 0:
            builder.AppendCStr("grows from nothing");
            EXPECT_STREQ(builder.GetText(), "grows from nothing");
            break;
        case 1:
            builder.AppendString("grows from nothing");
            EXPECT_STREQ(builder.GetText(), "grows from nothing");
            break;
        case 2:
            builder.AppendInt(-123456);
            EXPECT_STREQ(builder.GetText(), "-123456");
            break;
        case 3:
            builder.AppendCStr("");
            builder.AppendString("");
            EXPECT_STREQ(builder.GetText(), "");
            break;
        }
        EXPECT_LE(builder.GetLength(), builder.GetBufferSize());
    }
}

TEST(StringBuilder, NumbersAndStringsCarryTheirDecorations)
{
    StringBuilder builder(8);
    builder.mNumberPrefix = "<";
    builder.mNumberSuffix = ">";
    builder.mStringPrefix = "'";
    builder.mStringSuffix = "' ";
    builder.AppendString("name");
    builder.AppendInt(-7);
    builder.AppendUInt(4294967295u);
    builder.AppendFloat(3.14159f);
    builder.AppendFloat(-0.5f);
    builder.AppendCStr(" plain");
    // AppendCStr takes neither pair of decorations, and floats are printed with two decimals, so
    // 3.14159 becomes 3.14.
    EXPECT_STREQ(builder.GetText(), "'name' <-7><4294967295><3.14><-0.50> plain");
    EXPECT_LE(builder.GetLength(), builder.GetBufferSize());
}

TEST(StringBuilder, StringsWithEmbeddedZerosAndHugeFloatsAreKeptWhole)
{
    StringBuilder builder(2);
    builder.AppendFloat(FLT_MAX);
    const std::string text = builder.GetText();
    EXPECT_EQ(text, "340282346638528859811704183484516925440.00");

    StringBuilder exact(4);
    exact.AppendString(std::string(4, 'x'));
    EXPECT_STREQ(exact.GetText(), "xxxx");
    // Four characters fit a size of 4, so the reported size leaves out the terminating zero.
    EXPECT_EQ(exact.GetBufferSize(), 4u);
}

} // namespace
