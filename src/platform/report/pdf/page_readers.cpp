#include "platform/report/pdf/page_readers.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/report/pdf/content_reader.h"
#include "platform/report/pdf/draft.h"
#include "platform/report/pdf/own_texts.h"
#include "platform/report/pdf/update.h"

namespace pavex::pdf {
namespace {

/// Puts a page's deflated content in the place of its content, inflated.
void inflate(PageText& page) {
    Pl_Buffer inflated("page content");
    Pl_Flate flate("page content", &inflated, Pl_Flate::a_inflate);
    try {
        flate.write(page.content->getBuffer(), page.content->getSize());
        flate.finish();
    } catch (const std::runtime_error& failure) {
        // Content that doesn't inflate is not as Qt wrote it. zlib's running out of memory keeps its own words.
        throw Damaged(failure.what());
    }
    page.content = inflated.getBufferSharedPointer();
    page.is_deflated = false;
}

/// Reads a page's glyphs, or marks its content where it is to carry texts of its own, noting in it why where it can't
/// be read, and lets go of its content.
void read(PageText& page) {
    try {
        if (page.is_deflated) inflate(page);
        read_shown_glyphs(page);
        if (page.own_texts) {
            page.marked = compressed(with_own_texts(page));
            page.operations = {};
        }
    } catch (...) {
        page.failure = std::current_exception();
    }
    page.content.reset();
}

}  // namespace

PageReaders::~PageReaders() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        is_ending_ = true;
    }
    waiting_page_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void PageReaders::give(std::unique_ptr<PageText> page) {
    if (threads_.size() < most_threads_ && threads_.size() <= pages_.size()) {
        try {
            threads_.emplace_back(&PageReaders::read_pages, this);
        } catch (const std::system_error&) {
            // The pages are read on the threads there are, and where none could be started, such as where no room
            // is left for a thread's stack, here.
        }
    }
    if (threads_.empty()) {
        read(*page);
        page->is_read = true;
        pages_.push_back(std::move(page));
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Owned before a reader can see it: where there is no memory to note it as waiting, it is let go again.
        pages_.push_back(std::move(page));
        try {
            waiting_.push_back(pages_.back().get());
        } catch (...) {
            pages_.pop_back();
            throw;
        }
    }
    waiting_page_.notify_one();
}

std::unique_ptr<PageText> PageReaders::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    read_page_.wait(lock, [this] { return pages_.front()->is_read; });
    std::unique_ptr<PageText> page = std::move(pages_.front());
    pages_.pop_front();
    return page;
}

void PageReaders::read_pages() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        waiting_page_.wait(lock, [this] { return is_ending_ || !waiting_.empty(); });
        if (is_ending_) return;
        PageText& page = *waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        read(page);
        lock.lock();
        page.is_read = true;
        read_page_.notify_one();
    }
}

}  // namespace pavex::pdf
