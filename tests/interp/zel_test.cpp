// The containers: ZelString, ZelList and ZelHash.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interp.h"

TEST(ZelString, SetAppendTruncateKeepLengthInStep) {
  ZelString s{};
  // Set and append return the new length plus one, counting the terminator: 4 for "abc", 6 for
  // "abcde".
  EXPECT_EQ(ZelStringSet(&s, "abc"), 4);
  EXPECT_EQ(ZelStringAppend(&s, "de"), 6);
  EXPECT_STREQ(s.text, "abcde");
  EXPECT_EQ(s.length, 5u);
  // Truncating beyond the end changes nothing; the string is not padded.
  ZelStringTruncate(&s, 9);
  EXPECT_STREQ(s.text, "abcde");
  ZelStringTruncate(&s, 2);
  EXPECT_STREQ(s.text, "ab");
  EXPECT_EQ(s.length, 2u);
  // Setting null leaves an empty text, not a null one; the text pointer becomes null only on free.
  ZelStringSet(&s, nullptr);
  EXPECT_STREQ(s.text, "");
  ZelStringFree(&s);
  EXPECT_EQ(s.text, nullptr);
}

TEST(ZelString, PositionsPastTheEndAreClipped) {
  ZelString s{};
  ZelStringSet(&s, "xyz");
  // A character position is clipped to the last character, index 2, while a pointer position is
  // clipped to the terminator, index 3.
  EXPECT_EQ(ZelStringChar(&s, 7), 'z');
  EXPECT_EQ(ZelStringAt(&s, 10), s.text + 3);
  EXPECT_EQ(ZelStringOffset(&s, s.text + 99), 3u);
  EXPECT_EQ(ZelStringOffset(&s, s.text - 1), 0u);
  // The search runs backwards from the clipped start. From index 1 it sees only "y" and "x", so
  // the "z" at index 2 is not found.
  EXPECT_EQ(ZelStringFindLastOf(&s, 50, "x"), 0);
  EXPECT_EQ(ZelStringFindLastOf(&s, 1, "z"), -1);
  ZelStringFree(&s);
}

TEST(ZelString, AppendingItsOwnTextSurvivesTheReallocation) {
  ZelString s{};
  ZelStringSet(&s, "abc");
  ZelStringAppend(&s, s.text);  // the text moves while it is copied
  EXPECT_STREQ(s.text, "abcabc");
  // The source lies inside the string's own buffer, so it must stay readable until it has been
  // copied. Offset 2 of "abcabc" gives "cabc".
  ZelStringSet(&s, s.text + 2);  // and a set from inside the buffer
  EXPECT_STREQ(s.text, "cabc");
  ZelStringFree(&s);
}

TEST(ZelList, GrowsPastItsFirstArrayAndKeepsOrder) {
  ZelList* list = ZelListNew(10);
  // Sized at once, so the addresses stored in the list stay valid.
  std::vector<int> items(25);
  for (int i = 0; i < 25; ++i) EXPECT_GE(ZelListAppend(list, &items[size_t(i)]), 0);
  EXPECT_EQ(list->count, 25);
  int expected = 0;
  // The loop has no step of its own: ZelListNext returns the item at the cursor and moves the
  // cursor on, leaving it negative after the last item. A cursor out of range gives null and is
  // set to -1.
  for (int32_t at = ZelListFirst(list); at >= 0;)
    EXPECT_EQ(ZelListNext(list, &at), &items[size_t(expected++)]);
  EXPECT_EQ(expected, 25);
  int32_t bad = 1000;
  EXPECT_EQ(ZelListNext(list, &bad), nullptr);
  EXPECT_EQ(bad, -1);
  ZelListFree(list);
  EXPECT_EQ(ZelListFirst(nullptr), -1);
}

TEST(ZelHash, Crc16ArcOfKnownTexts) {
  EXPECT_EQ(ZelHashCrc16("123456789"), 0xBB3D);  // the check value of CRC-16/ARC
  EXPECT_EQ(ZelHashCrc16(""), 0);
}

TEST(ZelHash, SecondInsertOfAKeyShadowsTheFirst) {
  ZelHash* t = ZelHashNew(7, 0, 99);
  int a = 1, b = 2;
  // The table pointer is taken back from each insert, as in the other hash tests. Both nodes stay
  // in the table: the lookup meets the newer one, and the walk below counts two.
  t = ZelHashInsertItem(t, "k", &a);
  t = ZelHashInsertItem(t, "k", &b);
  EXPECT_EQ(ZelHashFind(t, "k"), &b);
  int nodes = 0;
  ZelHashForEach(
      t, [](const char*, void*, void* user) { ++*static_cast<int*>(user); }, &nodes);
  EXPECT_EQ(nodes, 2);
  ZelHashFree(t, nullptr, nullptr);
}

TEST(ZelHash, GrowthZeroNeverRebuildsAndPositiveGrowthDoes) {
  ZelHash* fixed = ZelHashNew(3, 0, 10);
  ZelHash* growing = ZelHashNew(3, 5, 10);
  std::vector<std::string> keys;
  // All keys exist before the first insert, because a growing vector would move the strings whose
  // addresses are stored as values.
  for (int i = 0; i < 40; ++i) keys.push_back("key" + std::to_string(i));
  for (auto& k : keys) {
    fixed = ZelHashInsertItem(fixed, k.c_str(), &k);
    growing = ZelHashInsertItem(growing, k.c_str(), &k);
  }
  // Forty keys share three buckets here, and the count must still not change.
  EXPECT_EQ(fixed->bucketCount, 3);
  EXPECT_GT(growing->bucketCount, 3);
  for (auto& k : keys) EXPECT_EQ(ZelHashFind(growing, k.c_str()), &k) << k;
  ZelHashFree(fixed, nullptr, nullptr);
  ZelHashFree(growing, nullptr, nullptr);
}

// Walks visit the buckets in order and a bucket's keys newest first, with
// buckets on both sides of each 64-bucket word of the occupancy bitmap.
TEST(ZelHash, WalkGoesThroughBucketsInOrderNewestFirst) {
  struct Case {
    int32_t buckets;
    int32_t growth;
  };
  // 63, 64 and 65 buckets end just before, at and just after a word boundary; 5000 buckets leave
  // at least 4700 empty for 300 keys; the last case starts at three and grows.
  for (const Case c :
       {Case{1, 0}, Case{63, 0}, Case{64, 0}, Case{65, 0}, Case{5000, 0}, Case{3, 5}}) {
    SCOPED_TRACE(std::to_string(c.buckets) + " buckets, growth " + std::to_string(c.growth));
    ZelHash* t = ZelHashNew(c.buckets, c.growth, 10);
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) keys.push_back("k" + std::to_string(i * 7919));
    for (auto& k : keys) t = ZelHashInsertItem(t, k.c_str(), &k);
    // A rebuild relinks each bucket's nodes in the order it meets them, so
    // only a table that never grew has a predictable order within a bucket.
    std::vector<std::pair<uint32_t, int>> expected;  // bucket, then newest first
    // Computed after all inserts, since growth changes the bucket count and with it each key's
    // bucket. The negated index makes an ascending sort put the newest first: keys 5 and 9 of one
    // bucket sort as -9, -5. A growing table gets 0, which leaves the order within a bucket out of
    // the comparison.
    for (int i = 0; i < int(keys.size()); ++i)
      expected.emplace_back(ZelHashCrc16(keys[size_t(i)].c_str()) % uint32_t(t->bucketCount),
                            c.growth ? 0 : -i);
    std::vector<std::pair<uint32_t, int>> walked;
    struct Walk {
      std::vector<std::pair<uint32_t, int>>* out;
      const std::vector<std::string>* keys;
      ZelHash* table;
      bool growth;
    } walk{&walked, &keys, t, c.growth > 0};
    ZelHashForEach(
        t,
        [](const char* key, void* value, void* user) {
          auto* w = static_cast<Walk*>(user);
          // The value points at an element of the key vector, so the distance from its start is
          // the insertion index.
          int index = int(static_cast<std::string*>(value) - w->keys->data());
          EXPECT_EQ(std::string(key), (*w->keys)[size_t(index)]);
          w->out->emplace_back(ZelHashCrc16(key) % uint32_t(w->table->bucketCount),
                               w->growth ? 0 : -index);
        },
        &walk);
    // For a grown table only the number of nodes and the rising bucket order are checked.
    if (c.growth) {
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(walked.size(), expected.size());
      EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    } else {
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(walked, expected);
    }
    for (auto& k : keys) EXPECT_EQ(ZelHashFind(t, k.c_str()), &k) << k;
    EXPECT_EQ(ZelHashFind(t, "absent"), nullptr);
    ZelHashFree(t, nullptr, nullptr);
  }
}

TEST(ZelHash, NullContainersAreAccepted) {
  EXPECT_EQ(ZelHashFind(nullptr, "x"), nullptr);
  EXPECT_EQ(ZelHashInsertItem(nullptr, "x", nullptr), nullptr);
  // With no table there is nothing to visit, so the null callback is not called.
  ZelHashForEach(nullptr, nullptr, nullptr);
  ZelHashFree(nullptr, nullptr, nullptr);
  ZelStringFree(nullptr);
  ZelListFree(nullptr);
  EXPECT_EQ(ZelListAppend(nullptr, nullptr), -1);
}
