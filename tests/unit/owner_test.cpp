// The one owner template of every resource, over a resource that records its closings.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/owner.hpp"

namespace flogscan {
namespace {

// A resource that records its closings, to watch what the owner does with it.
struct CountedTraits {
  using Type = int;
  static inline std::vector<int> closed;
  static Type invalid() { return -1; }
  static void close(Type value) { closed.push_back(value); }
};

// Each resource is closed once, by the owner that holds it last, and never after `release`.
TEST(Owner, EachResourceIsClosedOnceByItsLastOwner) {
  CountedTraits::closed.clear();
  {
    UniqueOwner<CountedTraits> first(1);
    UniqueOwner<CountedTraits> second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), 1);
    *second.put() = 2;  // closes 1
    UniqueOwner<CountedTraits> third(3);
    third = std::move(second);  // closes 3
    EXPECT_EQ(third.get(), 2);
    UniqueOwner<CountedTraits>& same = third;
    third = std::move(same);  // a move onto itself keeps the resource
    EXPECT_EQ(third.get(), 2);
    UniqueOwner<CountedTraits> fourth(4);
    EXPECT_EQ(fourth.release(), 4);
    EXPECT_FALSE(fourth.valid());
    UniqueOwner<CountedTraits> empty;
    empty.reset(5);
    empty.reset();  // closes 5
    EXPECT_EQ(CountedTraits::closed, (std::vector<int>{1, 3, 5}));
  }  // closes 2
  EXPECT_EQ(CountedTraits::closed, (std::vector<int>{1, 3, 5, 2}));
}

}  // namespace
}  // namespace flogscan
