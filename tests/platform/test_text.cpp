#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "platform/text.h"

TEST(Gbk, ConvertsBothWays) {
    const std::pair<const char*, std::string> cases[] = {
        {"镉", "\xEF\xD3"},
        {"钨钼", "\xCE\xD9\xEE\xE2"},
        {"μA", "\xA6\xCC" "A"},
        {"“峰-峰”模式", "\xA1\xB0\xB7\xE5-\xB7\xE5\xA1\xB1\xC4\xA3\xCA\xBD"},
        {"plain ascii", "plain ascii"},
        {"", ""},
    };
    for (const auto& [utf8, g] : cases) {
        std::string out;
        EXPECT_TRUE(gbk::FromUtf8(utf8, out)) << utf8;
        EXPECT_EQ(out, g) << utf8;
        EXPECT_TRUE(gbk::ToUtf8(g, out)) << utf8;
        EXPECT_EQ(out, utf8);
    }
}

TEST(Gbk, BadBytesAreMarked) {
    std::string out;
    // A lone lead byte at the end, and 0xFF which GBK never uses.
    EXPECT_FALSE(gbk::ToUtf8("a\xEF", out));
    EXPECT_EQ(out, "a\xEF\xBF\xBD");
    EXPECT_FALSE(gbk::ToUtf8("\xFF\xEF\xD3z", out));
    EXPECT_EQ(out, "\xEF\xBF\xBD镉z");
    // Characters outside GBK and broken UTF-8 become '?'.
    EXPECT_FALSE(gbk::FromUtf8("a😀b", out));
    EXPECT_EQ(out, "a?b");
    EXPECT_FALSE(gbk::FromUtf8("x\xE9\x95", out));
    EXPECT_EQ(out, "x?");
}

TEST(Text, KeepsTheBytesItWasReadFrom) {
    // Invalid GBK shows U+FFFD in memory, yet is written back exactly as read.
    const std::string raw = "\x81\x20\xFF\xEF\xD3";
    Text t = Text::FromArchive(raw);
    EXPECT_NE(t.str().find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(t.str().find("镉"), std::string::npos);
    EXPECT_EQ(t.ToArchive(), raw);
    Text copy = t;
    EXPECT_EQ(copy.ToArchive(), raw);
    // A text assigned anew is encoded from its UTF-8.
    copy = Text("镉");
    EXPECT_EQ(copy.ToArchive(), "\xEF\xD3");
    EXPECT_EQ(Text("钨").ToArchive(), "\xCE\xD9");
}
