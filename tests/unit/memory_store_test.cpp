// The exact store on a system whose regions the test hands out and counts.
// Built twice: with 8-byte records and regions asked of the system (Linux,
// Windows), and with the small regions' 4-byte records and regions given up
// front (DOS). Places are counted in StoreBlockBytes, so the same cases hold
// where AddressSanitizer puts a gap after each block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/exact_store.h"

namespace {

struct TestSystem {
  std::vector<std::unique_ptr<std::uint8_t[]>> Regions;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> Given;
  std::vector<std::size_t> Asked;
  std::size_t Largest = SIZE_MAX;  // refuses any region above this
  std::size_t Left = SIZE_MAX;     // bytes it gives in all
};
TestSystem System;

constexpr std::size_t MiB = 1 << 20;
constexpr std::size_t KiB = 1 << 10;

// Bytes of its own for a region given up front: the head gap bytes below
// its start (0 puts the head at the start), as DOS keeps its heads in .bss.
struct Fixed {
  std::unique_ptr<std::uint8_t[]> Memory;
  std::uint8_t* Start;
};

Fixed AddFixedRegion(ExactStore& store, std::size_t gap, std::size_t bytes) {
  std::size_t front = gap < sizeof(StoreRegion) ? sizeof(StoreRegion) : gap;
  Fixed fixed{std::make_unique<std::uint8_t[]>(front + bytes), nullptr};
  fixed.Start = fixed.Memory.get() + front;
  StoreAddRegion(store, *reinterpret_cast<StoreRegion*>(fixed.Memory.get()), fixed.Start, bytes);
  System.Given.emplace_back(fixed.Start, bytes);
  return fixed;
}

}  // namespace

#if !defined(EXACT_STORE_SMALL_REGIONS)
void* StoreRegionFromSystem(std::size_t bytes) {
  System.Asked.push_back(bytes);
  if (bytes > System.Largest || bytes > System.Left) return nullptr;
  System.Left -= bytes;
  System.Regions.push_back(std::make_unique<std::uint8_t[]>(bytes));
  System.Given.emplace_back(System.Regions.back().get(), bytes);
  return System.Regions.back().get();
}
#endif

namespace {

class MemoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    System = TestSystem{};
    Store = ExactStore{};
    Supplied.clear();
#if defined(EXACT_STORE_SMALL_REGIONS)
    // As DOS: the rest of the segment, then the rest of the block above it.
    Supplied.push_back(AddFixedRegion(Store, 64, 50 * KiB));
    Supplied.push_back(AddFixedRegion(Store, 60 * KiB, 900 * KiB));
#endif
  }

  // A block obtained and still held.
  struct Held {
    std::uint8_t* At;
    std::size_t Size;
  };

  // Every held block lies in one region the system gave, and none overlaps
  // another; each takes StoreBlockBytes of its size.
  void ExpectApart(std::vector<Held> held) const {
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.At < b.At; });
    for (std::size_t i = 0; i < held.size(); ++i) {
      std::size_t size = StoreBlockBytes(held[i].Size);
      bool inside = std::any_of(System.Given.begin(), System.Given.end(), [&](const auto& region) {
        return held[i].At >= region.first && held[i].At + size <= region.first + region.second;
      });
      EXPECT_TRUE(inside) << "block " << i << " lies outside every region";
      if (i + 1 < held.size()) {
        EXPECT_LE(held[i].At + size, held[i + 1].At) << "blocks overlap";
      }
    }
  }

  ExactStore Store{};
  std::vector<Fixed> Supplied;
};

// The largest request whose block takes at most bytes.
std::size_t LargestIn(std::size_t bytes) {
  std::size_t size = bytes;
  while (StoreBlockBytes(size) > bytes) --size;
  return size;
}

// A script of steps: "a=69" obtains 69 bytes as a, "a=69@b" expects them
// where b was obtained, "a=69@b+" right after b's block (StoreBlockBytes of
// b's size past it), "-a" gives a back.
struct ScriptCase {
  const char* Name;
  const char* Script;
};

const ScriptCase ScriptCases[] = {
    {"packed one after another", "a=8 b=9@a+ c=69@b+ d=264@c+ e=10@d+"},
    {"same size reused in its place", "a=69 b=69 c=69 -b d=69@b e=69@c+"},
    {"front part of a larger block, the rest after it", "a=69 b=69 c=10 -b d=40@b e=12@d+"},
#if defined(EXACT_STORE_SMALL_REGIONS)
    {"below the least size: taken and given back as 4", "a=3 b=10@a+ -a c=4@a"},
#else
    {"below the least size: taken and given back as 8", "a=3 b=10@a+ -a c=8@a"},
#endif
// Where blocks take whole granules, so does every rest, and a record is one.
#if !defined(EXACT_STORE_POISONS)
    {"the rest used up whole", "a=69 b=69 c=10 -b d=57@b e=12@d+ f=9@c+"},
#if defined(EXACT_STORE_SMALL_REGIONS)
    {"a rest too small for a record leaves the block whole", "a=69 b=69 c=10 -b d=66@c+ e=69@b"},
    {"a rest of exactly a record is kept", "a=69 b=69 c=10 -b d=65@b e=4@d+"},
    {"a free block of 4 KiB and more keeps its size",
     "a=3000 b=3000 c=10 -a -b d=5000@a e=996@d+ f=4@e+ g=4@c+"},
    {"a rest of 4 KiB and more keeps its size", "a=6000 b=10 -a c=1000@a d=5000@c+ e=4@b+"},
#else
    {"a rest too small for a record leaves the block whole", "a=69 b=69 c=10 -b d=65@c+ e=69@b"},
    {"a rest of exactly a record is kept", "a=69 b=69 c=10 -b d=61@b e=8@d+"},
#endif
#endif
    {"merged with both neighbours", "a=10 b=10 c=10 d=10 -a -c -b e=30@a"},
    {"merged with the one below", "a=10 b=10 c=10 -a -b d=20@a"},
    {"merged with the one above", "a=10 b=10 c=10 -b -a d=20@a"},
    {"the last block given back is filled again", "a=10 b=20 -b c=30@b"},
    {"free space reaching the fill mark joins it", "a=10 b=10 c=10 -b -c d=40@b"},
    {"lowest fit first", "a=20 x=8 b=20 y=8 -b -a c=20@a d=20@b"},
};

TEST_F(MemoryStoreTest, ScriptTable) {
  for (const ScriptCase& script : ScriptCases) {
    SCOPED_TRACE(script.Name);
    SetUp();
    std::map<std::string, Held> held;
    std::map<std::string, Held> places;  // given back ones too
    std::istringstream steps(script.Script);
    for (std::string step; steps >> step;) {
      SCOPED_TRACE(step);
      if (step[0] == '-') {
        Held& gone = held.at(step.substr(1));
        StoreGiveBack(Store, gone.At, gone.Size);
        held.erase(step.substr(1));
        continue;
      }
      std::size_t equals = step.find('='), at = step.find('@');
      std::string name = step.substr(0, equals);
      std::size_t size = std::stoul(step.substr(equals + 1, at - equals - 1));
      auto* block = static_cast<std::uint8_t*>(StoreObtain(Store, size));
      ASSERT_NE(block, nullptr);
      if (at != std::string::npos) {
        bool past = step.back() == '+';
        const Held& base = places.at(step.substr(at + 1, step.size() - at - 1 - past));
        EXPECT_EQ(block, base.At + (past ? StoreBlockBytes(base.Size) : 0));
      }
      held[name] = {block, size};
      places[name] = {block, size};
      std::vector<Held> all;
      for (const auto& entry : held) all.push_back(entry.second);
      ExpectApart(all);
    }
  }
}

// Random obtains and give-backs over several regions: every block keeps its
// own bytes and no two ever overlap.
TEST_F(MemoryStoreTest, ManyBlocksNeverOverlapAndKeepTheirBytes) {
  std::mt19937 random(7);
  struct Block {
    Held Place;
    std::uint8_t Fill;
  };
  std::vector<Block> live;
  std::size_t liveBytes = 0;
  auto intact = [](const Block& block) {
    return std::all_of(block.Place.At, block.Place.At + block.Place.Size,
                       [&](std::uint8_t byte) { return byte == block.Fill; });
  };
  for (int step = 0; step < 60000; ++step) {
#if defined(EXACT_STORE_SMALL_REGIONS)
    constexpr std::size_t Most = 600 * KiB;  // of the 950 KiB supplied
#else
    constexpr std::size_t Most = 3 * MiB;
#endif
    bool give = !live.empty() && (random() % 5 < 2 || liveBytes > Most);
    if (give) {
      std::size_t i = random() % live.size();
      ASSERT_TRUE(intact(live[i])) << "step " << step;
      StoreGiveBack(Store, live[i].Place.At, live[i].Place.Size);
      liveBytes -= live[i].Place.Size;
      live[i] = live.back();
      live.pop_back();
    } else {
      std::size_t size = 1 + random() % 300;
      auto* at = static_cast<std::uint8_t*>(StoreObtain(Store, size));
      ASSERT_NE(at, nullptr);
      auto fill = static_cast<std::uint8_t>(step);
      std::fill(at, at + size, fill);
      live.push_back({{at, size}, fill});
      liveBytes += size;
    }
  }
  EXPECT_GE(System.Given.size(), 2u);
  std::vector<Held> places;
  for (const Block& block : live) {
    EXPECT_TRUE(intact(block));
    places.push_back(block.Place);
  }
  ExpectApart(places);
}

// Regions given up front, as DOS gives its segment and the block above it:
// every byte of each can be handed out, the newest first, then what is
// left of the older; a block given back at an older region's fill mark is
// found again.
TEST(MemoryStoreFixedTest, RegionsGivenUpFrontAreFilledToTheByte) {
  System = TestSystem{};
  System.Left = 0;  // the system has nothing more
  ExactStore store{};
  constexpr std::size_t Block = StoreBlockBytes(100);
  Fixed low = AddFixedRegion(store, 64, 10 * Block);
  Fixed high = AddFixedRegion(store, 70 * KiB, 30 * Block);
  std::vector<std::uint8_t*> blocks;
  for (std::size_t i = 0; i < 39; ++i)
    blocks.push_back(static_cast<std::uint8_t*>(StoreObtain(store, 100)));
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(blocks[i], high.Start + Block * i) << i;
  for (std::size_t i = 30; i < 39; ++i) EXPECT_EQ(blocks[i], low.Start + Block * (i - 30)) << i;
  EXPECT_EQ(StoreObtain(store, LargestIn(Block) + 1), nullptr);
  std::uint8_t* last = static_cast<std::uint8_t*>(StoreObtain(store, 100));
  EXPECT_EQ(last, low.Start + 9 * Block);
  EXPECT_EQ(StoreObtain(store, 1), nullptr);
  StoreGiveBack(store, last, 100);
  StoreGiveBack(store, blocks[38], 100);
  EXPECT_EQ(StoreObtain(store, 200), blocks[38]);
  StoreGiveBack(store, blocks[3], 100);
  EXPECT_EQ(StoreObtain(store, 100), blocks[3]);
}

#if !defined(EXACT_STORE_SMALL_REGIONS)

TEST_F(MemoryStoreTest, RegionsGrowAndEachIsFilledFromItsStart) {
  std::vector<Held> held;
  while (System.Given.size() < 3)
    held.push_back({static_cast<std::uint8_t*>(StoreObtain(Store, 264)), 264});
  EXPECT_EQ(System.Asked, (std::vector<std::size_t>{1 * MiB, 2 * MiB, 4 * MiB}));
  // The first block of the third region follows that region's head.
  EXPECT_LT(held.back().At - System.Given[2].first, 64);
  ExpectApart(held);
}

TEST_F(MemoryStoreTest, ARequestLargerThanARegionGetsOneOfItsOwn) {
  auto* big = static_cast<std::uint8_t*>(StoreObtain(Store, 3 * MiB));
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(System.Asked.size(), 1u);
  EXPECT_GE(System.Asked[0], 3 * MiB);
  EXPECT_LT(System.Asked[0], 3 * MiB + 64 * KiB + 64);
  ExpectApart({{big, 3 * MiB}});
  EXPECT_EQ(StoreObtain(Store, StoreMaxBlock + 1), nullptr);
}

TEST_F(MemoryStoreTest, ASystemThatRefusesLargeRegionsIsAskedForSmallerOnes) {
  System.Largest = 256 * KiB;
  ASSERT_NE(StoreObtain(Store, 100), nullptr);
  EXPECT_EQ(System.Asked, (std::vector<std::size_t>{1 * MiB, 512 * KiB, 256 * KiB}));
}

TEST_F(MemoryStoreTest, WhenTheSystemHasNoMoreARequestFailsAndWhatWasGivenBackServes) {
  System.Left = 1 * MiB;
  std::vector<Held> held;
  for (;;) {
    void* block = StoreObtain(Store, 264);
    if (block == nullptr) break;
    held.push_back({static_cast<std::uint8_t*>(block), 264});
  }
  // Nothing lost but the region's head and a tail too short for one more.
  EXPECT_GT((held.size() + 1) * StoreBlockBytes(264) + 64, 1 * MiB);
  EXPECT_EQ(System.Given.size(), 1u);
  ExpectApart(held);
  StoreGiveBack(Store, held[5].At, 264);
  EXPECT_EQ(StoreObtain(Store, 200), held[5].At);
  std::size_t rest = StoreBlockBytes(264) - StoreBlockBytes(200);
  EXPECT_EQ(StoreObtain(Store, LargestIn(rest)), held[5].At + StoreBlockBytes(200));
}

#endif

}  // namespace
