// Texts stored in pieces: they index exactly as the whole text does, and a
// search over them shows the snippets, hit terms and marked texts that the
// same collection stored in the earlier single-block form shows (where the
// whole text is read).
#include <xapian.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "corpus.h"

namespace enginetest {
namespace {

// The stored layout, as collections on disk hold it: the data is 'V',
// length and piece count, and per piece its length and first position (8
// hexadecimal digits each); value 1000 + i holds piece i, 'R' + text or
// 'Z' + length + deflated text.
std::string UnpackPiece(const std::string& packed) {
  if (!packed.empty() && packed[0] == 'R') return packed.substr(1);
  uLongf length = std::stoul(packed.substr(1, 8), nullptr, 16);
  std::string out(length, '\0');
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                       reinterpret_cast<const Bytef*>(packed.data() + 9), packed.size() - 9),
            Z_OK);
  return out;
}

constexpr Xapian::valueno kPieceSlot = 1000;

std::string TextOfPieces(const Xapian::Document& d, size_t* pieceCount) {
  const std::string data = d.get_data();
  EXPECT_EQ(data.substr(0, 1), "V");
  const size_t count = std::stoul(data.substr(9, 8), nullptr, 16);
  std::string text;
  for (size_t i = 0; i < count; ++i) text += UnpackPiece(d.get_value(kPieceSlot + i));
  EXPECT_EQ(text.size(), std::stoul(data.substr(1, 8), nullptr, 16));
  *pieceCount = count;
  return text;
}

std::string SingleBlock(const std::string& text) {
  uLongf bound = compressBound(text.size());
  std::string out(bound, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
            reinterpret_cast<const Bytef*>(text.data()), text.size(), 1);
  char head[10];
  std::snprintf(head, sizeof head, "Z%08x", static_cast<unsigned>(text.size()));
  return head + out.substr(0, bound);
}

std::string Filler(int lines, const std::string& tag) {
  std::string out;
  for (int i = 0; i < lines; ++i)
    out += "Plain filler " + tag + " line " + std::to_string(i) + " about nothing much.\n";
  return out;
}

class StoredTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hits before, inside and past the first piece, past the 64 KiB the
    // hit terms are written from and past the 256 KiB snippets come from;
    // accents and capitals; a phrase cut by a piece boundary; a word more
    // often than the hits a snippet weighs.
    std::string herons = "The grey heron waits.\n" + Filler(120, "a") +
                         "Herons and a HERON: the grey heron, the heron's nest, herons fly.\n" +
                         Filler(2000, "b") + "A kingfisher dives; Café Zoë serves crème brûlée.\n" +
                         Filler(2400, "c") + "Late kingfisher and heron together, a heron again.\n" +
                         Filler(1500, "d") + "Very late kingfisher, heron and marsh harrier.\n";
    dir.Write("docs/herons.txt", herons);
    std::string cut(8190, 'x');
    for (size_t i = 60; i < cut.size(); i += 61) cut[i] = '\n';
    cut.back() = ' ';
    dir.Write("docs/cut.txt", cut + "gnu general public licence, gnu general\npublic again.\n" +
                                  Filler(300, "e"));
    std::string wrens;
    for (int i = 0; i < 4500; ++i) wrens += i % 7 == 0 ? "wren\n" : "wren ";
    wrens += "Filler at last. wren robin wren robin wren robin wren.\n";
    dir.Write("docs/wrens.txt", Filler(5, "f") + wrens);
    dir.Write("docs/short.txt", "A short note: don't feed the C++ heron 3.14 fish, AT&T.\n");
    // More words of one start than a wildcard's words are listed for: the
    // words of "mars*" are looked up in each document's own term list,
    // those of "marshy1*" (some thousand) in the list of the wildcard.
    std::string marsh = Filler(40, "g") + "A marsh harrier over the marshes.\n";
    for (int i = 0; i < 17000; ++i) marsh += "marshy" + std::to_string(i) + (i % 9 ? " " : "\n");
    dir.Write("docs/marsh.txt", marsh);
    ASSERT_EQ(fresh.Build(dir.path() + "/coll", {dir.path() + "/docs"}), 0);
    // The same collection with every text stored in one block.
    std::filesystem::copy(dir.path() + "/coll", dir.path() + "/old",
                          std::filesystem::copy_options::recursive);
    Xapian::WritableDatabase db(dir.path() + "/old");
    for (auto id = db.postlist_begin(""); id != db.postlist_end(""); ++id) {
      Xapian::Document d = db.get_document(*id);
      size_t pieces = 0;
      std::string text = TextOfPieces(d, &pieces);
      maxPieces = std::max(maxPieces, pieces);
      for (size_t i = 0; i < pieces; ++i) d.remove_value(kPieceSlot + i);
      d.set_data(SingleBlock(text));
      db.replace_document(*id, d);
    }
    db.commit();
    db.close();
    ASSERT_NE(fresh.Open(dir.path() + "/coll"), nullptr);
    ASSERT_NE(old.Open(dir.path() + "/old"), nullptr);
  }

  TempDir dir;
  Engine fresh;
  Engine old;
  size_t maxPieces = 0;
};

TEST_F(StoredTextTest, PiecesIndexAsTheWholeTextDoes) {
  EXPECT_GT(maxPieces, 100u);  // the long text really is in pieces
  Xapian::Database db(dir.path() + "/coll");
  Xapian::Stem stem("english");
  for (auto id = db.postlist_begin(""); id != db.postlist_end(""); ++id) {
    Xapian::Document d = db.get_document(*id);
    size_t pieces = 0;
    const std::string text = TextOfPieces(d, &pieces);
    const std::string title = d.get_value(3);
    Xapian::Document whole;
    Xapian::TermGenerator tg;
    tg.set_stemmer(stem);
    tg.set_stemming_strategy(Xapian::TermGenerator::STEM_SOME);
    tg.set_document(whole);
    tg.index_text(title, 1, "S");
    tg.index_text(title);
    tg.increase_termpos();
    tg.index_text(text);
    for (auto t = whole.termlist_begin(); t != whole.termlist_end(); ++t) {
      const std::string term = *t;
      if (term[0] >= 'A' && term[0] <= 'Z') continue;
      // Letters with accents are indexed folded; the positions of every
      // other word show that the steps kept each word whole.
      if (std::any_of(term.begin(), term.end(), [](char c) { return c & 0x80; })) continue;
      std::vector<Xapian::termpos> expected(t.positionlist_begin(), t.positionlist_end());
      std::vector<Xapian::termpos> got(db.positionlist_begin(*id, term), db.positionlist_end(*id, term));
      ASSERT_EQ(got, expected) << title << ": " << term;
    }
  }
}

TEST_F(StoredTextTest, SearchShowsWhatTheWholeTextShows) {
  const char* queries[] = {
      "heron",         "herons",          "HERON",        "kingfisher",   "harrier",
      "heron kingfisher",  "\"grey heron\"", "\"gnu general public\"", "gnu",
      "her*",          "kingf*",          "cafe",         "zoe creme",    "brulee",
      "wren",          "wren robin",      "robin",        "don't",        "c++",
      "3.14",          "t",               "title:herons", "nothing",      "heron -wren",
      "filler",        "\"general public\" licence", "mars*",   "marsh*",       "marshy1*",
      "mars* heron",   "\"marsh harrier\" mars*",
  };
  // Read again, the documents of the collection in pieces come from what
  // the session kept of their first reading.
  for (const char* pass : {"first reading", "read again"}) {
    SCOPED_TRACE(pass);
    for (const char* q : queries) {
      SCOPED_TRACE(q);
      VdkSearch a = fresh.Search(q);
      VdkSearch b = old.Search(q);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      const auto rowsA = fresh.Fields(a, 0, static_cast<int>(fresh.Info(a).retrieved),
                                      {"vdkvgwkey", "snippet", "score"});
      const auto rowsB = old.Fields(b, 0, static_cast<int>(old.Info(b).retrieved),
                                    {"vdkvgwkey", "snippet", "score"});
      ASSERT_EQ(rowsA.size(), rowsB.size());
      for (size_t r = 0; r < rowsA.size(); ++r) {
        SCOPED_TRACE(Name(rowsA[r][0]));
        EXPECT_EQ(Name(rowsA[r][0]), Name(rowsB[r][0]));
        EXPECT_EQ(rowsA[r][1], rowsB[r][1]);
        EXPECT_EQ(rowsA[r][2], rowsB[r][2]);
        EXPECT_EQ(fresh.HitTerms(a, static_cast<int>(r)), old.HitTerms(b, static_cast<int>(r)));
        int hitsA = 0, hitsB = 0;
        EXPECT_EQ(fresh.Stream(a, static_cast<int>(r), true, &hitsA),
                  old.Stream(b, static_cast<int>(r), true, &hitsB));
        EXPECT_EQ(hitsA, hitsB);
      }
      VdkSearchFree(a);
      VdkSearchFree(b);
    }
  }
}

// A document changed by a commit is read anew by the next search of an
// open session, not taken from what the session kept of it.
TEST_F(StoredTextTest, ChangedDocumentIsReadAnew) {
  auto snippetOf = [&](const char* query) {
    VdkSearch s = fresh.Search(query);
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return std::string();
    std::string out;
    for (const auto& row :
         fresh.Fields(s, 0, static_cast<int>(fresh.Info(s).retrieved), {"vdkvgwkey", "snippet"}))
      if (Name(row[0]) == "herons.txt") out = row[1];
    VdkSearchFree(s);
    return out;
  };
  const std::string before = snippetOf("heron");
  ASSERT_NE(before.find("grey"), std::string::npos);
  ASSERT_EQ(snippetOf("heron"), before);
  {
    // The same document, its pieces spelt otherwise in as many bytes.
    Xapian::WritableDatabase db(dir.path() + "/coll");
    for (auto id = db.postlist_begin(""); id != db.postlist_end(""); ++id) {
      Xapian::Document d = db.get_document(*id);
      if (Name(d.get_value(0)) != "herons.txt") continue;
      for (Xapian::valueno slot = kPieceSlot; !d.get_value(slot).empty(); ++slot) {
        std::string piece = UnpackPiece(d.get_value(slot));
        for (size_t at = piece.find("grey"); at != std::string::npos; at = piece.find("grey", at))
          piece.replace(at, 4, "blue");
        d.add_value(slot, "R" + piece);
      }
      db.replace_document(*id, d);
    }
    db.commit();
  }
  const std::string after = snippetOf("heron");
  EXPECT_EQ(after.find("grey"), std::string::npos) << after;
  EXPECT_NE(after.find("blue"), std::string::npos) << after;
}

// A piece that cannot be inflated ends the text where it begins, and the
// texts read after it read whole: the inflate state that failed is reset.
TEST_F(StoredTextTest, DamagedPieceEndsTheTextAndSpoilsNoOther) {
  std::filesystem::copy(dir.path() + "/coll", dir.path() + "/damaged",
                        std::filesystem::copy_options::recursive);
  std::string before;  // the text of the damaged document's first piece
  {
    Xapian::WritableDatabase db(dir.path() + "/damaged");
    for (auto id = db.postlist_begin(""); id != db.postlist_end(""); ++id) {
      Xapian::Document d = db.get_document(*id);
      if (Name(d.get_value(0)) != "herons.txt") continue;
      std::string packed = d.get_value(kPieceSlot + 1);
      ASSERT_EQ(packed[0], 'Z');
      for (size_t i = 20; i < packed.size(); i += 7)
        packed[i] = static_cast<char>(packed[i] ^ 0x5a);
      d.add_value(kPieceSlot + 1, packed);
      before = UnpackPiece(d.get_value(kPieceSlot));
      db.replace_document(*id, d);
    }
    db.commit();
  }
  ASSERT_FALSE(before.empty());
  Engine damaged;
  ASSERT_NE(damaged.Open(dir.path() + "/damaged"), nullptr);
  for (const char* q : {"heron", "filler"}) {
    SCOPED_TRACE(q);
    VdkSearch a = fresh.Search(q);
    VdkSearch b = damaged.Search(q);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto names = fresh.Column(a, "vdkvgwkey");
    ASSERT_EQ(names, damaged.Column(b, "vdkvgwkey"));
    for (size_t r = 0; r < names.size(); ++r) {
      SCOPED_TRACE(Name(names[r]));
      const int rank = static_cast<int>(r);
      if (Name(names[r]) == "herons.txt") {
        EXPECT_EQ(damaged.Stream(b, rank, false), before);
      } else {
        EXPECT_EQ(damaged.Stream(b, rank, false), fresh.Stream(a, rank, false));
      }
    }
    VdkSearchFree(a);
    VdkSearchFree(b);
  }
}

}  // namespace
}  // namespace enginetest
