/*
 * Checks shared helpers: TDateTime, a day count whose zero is 30 December 1899 and which refuses
 * impossible fields; conversions between UTF-8 and Windows-1252 that replace unmappable or broken
 * input; and the exception family rooted at EFiscalDFeException.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "messages/DateTime.h"
#include "messages/Exceptions.h"
#include "messages/Win1252.h"

using namespace fiscal;

TEST(TDateTime, ZeroIsTheEpochAndMeansNone) {
  const auto epoch = TDateTime::TryEncode(1899, 12, 30);
  ASSERT_TRUE(epoch);
  EXPECT_TRUE(epoch->IsZero());
  EXPECT_TRUE(TDateTime().IsZero());
}

TEST(TDateTime, EncodeDecodeRoundTrip) {
  const auto dt = TDateTime::TryEncode(2021, 7, 21, 10, 15, 30, 250);
  ASSERT_TRUE(dt);
  // The whole part of Days() counts days from the zero date, and the fraction holds the time of
  // day.
  EXPECT_DOUBLE_EQ(std::trunc(dt->Days()), 44398.0);
  const auto f = dt->Decode();
  EXPECT_EQ(f.year, 2021);
  EXPECT_EQ(f.month, 7);
  EXPECT_EQ(f.day, 21);
  EXPECT_EQ(f.hour, 10);
  EXPECT_EQ(f.minute, 15);
  EXPECT_EQ(f.second, 30);
  EXPECT_EQ(f.millisecond, 250);
}

TEST(TDateTime, RefusesImpossibleFields) {
  // 2023 is not a leap year but 2024 is, and hour 24 is refused.
  EXPECT_FALSE(TDateTime::TryEncode(2023, 2, 29));
  EXPECT_FALSE(TDateTime::TryEncode(2023, 13, 1));
  EXPECT_FALSE(TDateTime::TryEncode(2023, 1, 1, 24));
  EXPECT_TRUE(TDateTime::TryEncode(2024, 2, 29));
}

TEST(Win1252, ReductionAndBack) {
  EXPECT_EQ(Utf8ToWin1252("S\xC3\xA3o \xE2\x82\xAC"), "S\xE3o \x80");
  // A character with no Windows-1252 byte and a cut sequence each become '?'.
  EXPECT_EQ(Utf8ToWin1252("\xE4\xB8\xAD"), "?");       // CJK has no byte
  EXPECT_EQ(Utf8ToWin1252("a\xC3"), "a?");              // truncated sequence
  EXPECT_EQ(Win1252ToUtf8("\xE3\x80"), "\xC3\xA3\xE2\x82\xAC");
  EXPECT_EQ(ReduceToWin1252("\xF0\x9F\x98\x80x"), "?x");
}

TEST(Win1252, SanitizeKeepsValidAndReplacesInvalid) {
  EXPECT_EQ(SanitizeUtf8("a\xC3\xA7"), "a\xC3\xA7");
  // Valid sequences and embedded NULs are kept, and a stray byte becomes the Unicode replacement
  // character.
  EXPECT_EQ(SanitizeUtf8("a\xE7z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(SanitizeUtf8(std::string("\0x", 2)), std::string("\0x", 2));
}

TEST(Exceptions, FamilyIsCaughtAsTheBase) {
  try {
    throw EFiscalDFeExceptionNoPrivateKey("sem chave");
  } catch (const EFiscalDFeException& e) {
    EXPECT_STREQ(e.what(), "sem chave");
  }
  // CreateDef builds an exception whose message is the given text.
  EXPECT_STREQ(EFiscalDFeException::CreateDef("x").what(), "x");
}
