// The queue between the area writer's threads, on its own: what it lets in against its limits,
// that every item comes out once and in order, and that either side's end or failure frees the
// other. A side that would wait for ever fails the test at a deadline instead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "import/part_queue.hpp"

namespace norve {
namespace {

using namespace std::chrono_literals;

constexpr auto deadline = 20s;

// Waits until done holds, or the deadline passes; whether it held.
template <class Done>
bool eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Items are their size in bytes, as strings of that length.
using Queue = PartQueue<std::string>;

// A thread that puts the items of the given sizes, counting those that went in, then closes the
// queue, as the converter does.
struct Putter {
    std::shared_ptr<Queue> queue;
    std::vector<std::size_t> sizes;
    std::shared_ptr<std::atomic<std::size_t>> put = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<bool>> refused = std::make_shared<std::atomic<bool>>(false);

    void start() {
        // Detached, with what it uses shared: a putter that never ends does not hold up the test.
        std::thread([queue = queue, sizes = sizes, put = put, refused = refused] {
            for (std::size_t size : sizes) {
                std::string item(size, 'x');
                if (!queue->put(item, size)) {
                    *refused = item.size() == size;  // the item stays with the putter
                    return;
                }
                ++*put;
            }
            queue->close();
        }).detach();
    }
};

TEST(PartQueue, LetsInWhatItsLimitsAllowAndAnItemPastTheByteLimitAlone) {
    const struct {
        std::vector<std::size_t> sizes;
        std::size_t let_in;  // before anything is taken, with limits of 4 items and 100 bytes
    } cases[] = {
        {{10, 10, 10, 10, 10}, 4},  // the count
        {{60, 40, 1}, 2},           // the bytes, exactly
        {{60, 50}, 1},
        {{150, 1}, 1},              // past the byte limit: alone
        {{100, 0, 0, 0, 0}, 4},     // empty items count as items
        {{0, 150}, 1},              // a large one waits for the queue to empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sizes));
        Putter putter{std::make_shared<Queue>(4, 100), c.sizes};
        putter.start();
        ASSERT_TRUE(eventually([&] { return *putter.put >= c.let_in; }));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(*putter.put, c.let_in);
        // Taking frees room for the rest: each comes out once, in order.
        for (std::size_t size : c.sizes) {
            std::optional<std::string> item = putter.queue->take();
            ASSERT_TRUE(item);
            EXPECT_EQ(item->size(), size);
        }
        EXPECT_FALSE(putter.queue->take());
    }
}

TEST(PartQueue, ItemsLargerThanTheLimitsPassOneByOneBetweenTwoThreads) {
    // Parts of 384 KiB against 1 MiB: three fill the bytes while the taker may wait for more.
    Putter putter{std::make_shared<Queue>(16, 1024 * 1024), {}};
    for (int i = 0; i < 40; ++i) putter.sizes.push_back(i % 3 == 0 ? 393215 : i % 3 == 1 ? 2 * 1024 * 1024 : 17);
    auto taken = std::make_shared<std::atomic<std::size_t>>(0);
    auto in_order = std::make_shared<std::atomic<bool>>(true);
    std::thread([queue = putter.queue, sizes = putter.sizes, taken, in_order] {
        while (std::optional<std::string> item = queue->take()) {
            if (item->size() != sizes[*taken]) *in_order = false;
            ++*taken;
        }
    }).detach();
    putter.start();
    ASSERT_TRUE(eventually([&] { return *putter.put == putter.sizes.size(); }));
    ASSERT_TRUE(eventually([&] { return *taken == putter.sizes.size(); }));
    EXPECT_TRUE(*in_order);
}

TEST(PartQueue, ATakerThatStopsFreesAWaitingPutterAndGivesBackWhatIsLeft) {
    Putter putter{std::make_shared<Queue>(2, 100), {10, 20, 30, 40}};
    putter.start();
    ASSERT_TRUE(eventually([&] { return *putter.put == 2; }));
    // The writer fails after its first item: it takes no more.
    ASSERT_TRUE(putter.queue->take());
    ASSERT_TRUE(eventually([&] { return *putter.put == 3; }));
    std::deque<std::string> left = putter.queue->stop();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].size(), 20u);
    EXPECT_EQ(left[1].size(), 30u);
    // The putter waiting with the fourth is refused and keeps it; a later put likewise.
    ASSERT_TRUE(eventually([&] { return putter.refused->load(); }));
    std::string more = "more";
    EXPECT_FALSE(putter.queue->put(more, more.size()));
    EXPECT_EQ(more, "more");
    EXPECT_FALSE(putter.queue->take());
}

TEST(PartQueue, ClosingEndsAWaitingTakerOnceWhatIsQueuedIsTaken) {
    // Closed while the taker waits on an empty queue.
    auto queue = std::make_shared<Queue>(4, 100);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread([queue, ended] {
        if (!queue->take()) *ended = true;
    }).detach();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(*ended);
    queue->close();
    EXPECT_TRUE(eventually([&] { return ended->load(); }));

    // A taker of an empty queue may wait for a few items; a putter that waits for room behind
    // fewer wakes it, and a close ends its wait for the rest.
    auto few = std::make_shared<Queue>(16, 100);
    auto got = std::make_shared<std::atomic<int>>(0);
    std::thread([few, got] {
        while (few->take()) ++*got;
    }).detach();
    for (int i = 0; i < 3; ++i) {
        std::string item = "x";
        ASSERT_TRUE(few->put(item, 1));
    }
    std::string past(100, 'p');
    ASSERT_TRUE(few->put(past, 100));  // in only once the three are taken
    // The taker counts after its take returns, so the count may trail the put a moment.
    EXPECT_TRUE(eventually([&] { return *got >= 3; }));
    few->close();
    EXPECT_TRUE(eventually([&] { return *got == 4; }));

    // Closed with items in it: they come first.
    Queue filled(4, 100);
    std::string a = "a", b = "bb";
    ASSERT_TRUE(filled.put(a, 1));
    ASSERT_TRUE(filled.put(b, 2));
    filled.close();
    EXPECT_EQ(filled.take(), "a");
    EXPECT_EQ(filled.take(), "bb");
    EXPECT_FALSE(filled.take());
}

}  // namespace
}  // namespace norve
