/*
 * Checks DualStringList, which keeps narrow strings, each with an optional wide twin, and hands
 * them out in order through a read cursor. Add and AddNarrow append, Next, NextNarrow and NextInto
 * advance the cursor, Restart rewinds it and Clear empties the list. The tests check that twins
 * stay paired with their strings whichever reader is used.
 */
#include "core/string_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Pair {
  std::string text;
  std::wstring twin;  // empty: none
};

// Drains the list from wherever its cursor stands, so it answers only the strings not yet read; a
// null twin becomes an empty wstring.
std::vector<Pair> ReadAll(DualStringList& list)
{
  std::vector<Pair> pairs;
  char* text;
  wchar_t* wide = nullptr;
  while (list.Next(&text, &wide))
    pairs.push_back({text, wide ? wide : L""});
  return pairs;
}

void ExpectPairs(const std::vector<Pair>& expected, const std::vector<Pair>& actual)
{
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].text, actual[i].text) << i;
    EXPECT_EQ(expected[i].twin, actual[i].twin) << i;
  }
}

TEST(DualStringListTest, TwinsFollowTheirStringsAcrossPasses)
{
  DualStringList list;
  // Add answers 0, 2, 4, 6 for the four entries, a step of two each, whether or not a twin is
  // given.
  EXPECT_EQ(0, list.Add("a", L"A"));
  EXPECT_EQ(2, list.AddNarrow("b"));
  EXPECT_EQ(4, list.Add("c", L"C"));
  EXPECT_EQ(6, list.Add("x", L""));  // an empty twin is none
  EXPECT_EQ(4, list.StringCount);

  const std::vector<Pair> expected = {{"a", L"A"}, {"b", L""}, {"c", L"C"}, {"x", L""}};
  ExpectPairs(expected, ReadAll(list));

  // Sentinel values show which outputs Next writes once the list is exhausted.
  char* text = reinterpret_cast<char*>(1);
  wchar_t* wide = reinterpret_cast<wchar_t*>(1);
  EXPECT_FALSE(list.Next(&text, &wide));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(reinterpret_cast<wchar_t*>(1), wide) << "the twin is left as it was at the end";

  list.Restart();
  ExpectPairs(expected, ReadAll(list));

  // Reading without asking for twins still keeps them in step.
  list.Restart();
  EXPECT_STREQ("a", list.NextNarrow());
  EXPECT_STREQ("b", list.NextNarrow());
  ASSERT_TRUE(list.Next(&text, &wide));
  EXPECT_STREQ("c", text);
  EXPECT_STREQ(L"C", wide);
  EXPECT_STREQ("x", list.NextNarrow());
  EXPECT_EQ(nullptr, list.NextNarrow());
}

TEST(DualStringListTest, AddingWhileReadingAndAfterClear)
{
  DualStringList list;
  list.Add("one", L"ONE");
  list.Add("two", nullptr);
  EXPECT_STREQ("one", list.NextNarrow());
  // An Add after one read joins the end without resetting the cursor, so the reads that follow are
  // "two" and then "three".
  list.Add("three", L"THREE");
  ExpectPairs({{"two", L""}, {"three", L"THREE"}}, ReadAll(list));

  list.Clear();
  EXPECT_EQ(0, list.StringCount);
  EXPECT_EQ(nullptr, list.NextNarrow());
  EXPECT_EQ(0, list.Add("again", L"AGAIN"));
  ExpectPairs({{"again", L"AGAIN"}}, ReadAll(list));
}

TEST(DualStringListTest, ManyStringsSurviveGrowth)
{
  DualStringList list;
  std::vector<Pair> expected;
  for (int i = 0; i < 600; ++i) {
    // Lengths differ with the index and every third entry has a twin, so the storage grows many
    // times with mixed pairs.
    std::string text = "name" + std::to_string(i) + std::string(i % 37, 'x');
    std::wstring twin = i % 3 ? L"" : L"W" + std::to_wstring(i);
    list.Add(text.c_str(), twin.empty() ? nullptr : twin.c_str());
    expected.push_back({text, twin});
  }
  ExpectPairs(expected, ReadAll(list));
}

TEST(DualStringListTest, AStringHandedOutCanBeAddedAgain)
{
  DualStringList list;
  list.Add("first-name-with-some-length", L"FIRST-TWIN-WITH-SOME-LENGTH");
  char* text;
  wchar_t* wide;
  for (int i = 0; i < 50; ++i) {
    // Fresh pointers each time: the Add may move the storage that they point into.
    list.Restart();
    ASSERT_TRUE(list.Next(&text, &wide));
    list.Add(text, wide);
  }
  list.Restart();
  for (int i = 0; i < 51; ++i) {
    ASSERT_TRUE(list.Next(&text, &wide)) << i;
    EXPECT_STREQ("first-name-with-some-length", text) << i;
    EXPECT_STREQ(L"FIRST-TWIN-WITH-SOME-LENGTH", wide) << i;
    // Cleared so that each check reads a pointer that this call of Next wrote.
    text = nullptr;
  }
  EXPECT_FALSE(list.Next(&text, &wide));
}

TEST(DualStringListTest, NextIntoCutsToTheBuffer)
{
  DualStringList list;
  list.Add("abcdefghij", L"ABCDEFGHIJ");
  list.Add("xyz", nullptr);
  list.Add("k", L"K");

  char text[8];
  wchar_t wide[8];
  // A null narrow buffer fails and leaves the cursor in place, so the next call still gets the
  // first string.
  EXPECT_FALSE(list.NextInto(nullptr, wide, 4));
  ASSERT_TRUE(list.NextInto(text, wide, 4)) << "a missing buffer must not consume a string";
  // With a size of 4, three characters and the terminator fit, so "abcdefghij" comes back as
  // "abc".
  EXPECT_STREQ("abc", text);
  EXPECT_STREQ(L"ABC", wide);

  ASSERT_TRUE(list.NextInto(text, wide, 4));
  EXPECT_STREQ("xyz", text);
  EXPECT_STREQ(L"", wide);

  ASSERT_TRUE(list.NextInto(text, nullptr, 4));
  EXPECT_STREQ("k", text);

  std::memset(text, '#', sizeof text);
  EXPECT_FALSE(list.NextInto(text, wide, 4));
  EXPECT_EQ('#', text[0]);

  list.Restart();
  // A size of 1 leaves room only for the terminators.
  ASSERT_TRUE(list.NextInto(text, wide, 1));
  EXPECT_STREQ("", text);
  EXPECT_STREQ(L"", wide);
}

}  // namespace
