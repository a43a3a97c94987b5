#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/report/pdf/page_text.h"

namespace pavex::pdf {

/// Reads pages on threads of their own, while the calling thread gets the next pages ready and takes in those that
/// have been read, in the order in which it gave them. Where no thread can be started, the calling thread reads each
/// page as it is given.
class PageReaders {
public:
    explicit PageReaders(std::size_t most_threads) : most_threads_(most_threads) {}
    PageReaders(const PageReaders&) = delete;
    PageReaders& operator=(const PageReaders&) = delete;
    ~PageReaders();

    /// How many pages have been given and not yet taken back.
    std::size_t pending() const { return pages_.size(); }

    void give(std::unique_ptr<PageText> page);

    /// The page given first of those not yet taken, once it has been read.
    std::unique_ptr<PageText> take();

private:
    void read_pages();

    const std::size_t most_threads_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable waiting_page_;
    std::condition_variable read_page_;
    std::deque<std::unique_ptr<PageText>> pages_;  ///< given and not yet taken, in the order given
    std::deque<PageText*> waiting_;                ///< not yet being read
    bool is_ending_ = false;
};

}  // namespace pavex::pdf
