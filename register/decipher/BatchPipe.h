#pragma once
// Items handed from one thread to another in order, a batch at a time, with
// a fixed number of batches in all: the writer waits while every batch is
// full, so memory stays bounded however far ahead it could run; and the two
// threads meet once a batch, not once an item. The items of a returned batch
// are reused, with the memory their strings already hold.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace decipher {

template <typename Item>
class BatchPipe {
public:
    struct Batch {
        std::vector<Item> items;
        std::size_t count = 0;  // items in use, from the front
    };

    BatchPipe(std::size_t batches, std::size_t batchSize) : batches_(batches) {
        for (auto& batch : batches_) {
            batch.items.resize(batchSize);
            free_.push_back(&batch);
        }
    }
    BatchPipe(const BatchPipe&) = delete;
    BatchPipe& operator=(const BatchPipe&) = delete;

    // Writer: an empty batch to fill; null once the reader has stopped.
    Batch* Take() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return stopped_ || !free_.empty(); });
        if (stopped_) return nullptr;
        Batch* batch = free_.back();
        free_.pop_back();
        batch->count = 0;
        return batch;
    }
    // Writer: hands a filled batch on.
    void Put(Batch* batch) {
        {
            std::lock_guard lock(mutex_);
            full_.push_back(batch);
        }
        filled_.notify_one();
    }
    // Writer: no more batches; `failure` is what stopped it early, if anything.
    void Close(std::exception_ptr failure = nullptr) {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            failure_ = failure;
        }
        filled_.notify_one();
    }

    // Reader: the next filled batch, in the order they were put; null after the last.
    Batch* Next() {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [this] { return closed_ || !full_.empty(); });
        if (full_.empty()) return nullptr;
        Batch* batch = full_.front();
        full_.pop_front();
        return batch;
    }
    // Reader: gives a read batch back for reuse.
    void Done(Batch* batch) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(batch);
        }
        freed_.notify_one();
    }
    // Reader: wants no more; the writer's next Take returns null.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        freed_.notify_one();
    }
    // Reader, after the writer has ended: what stopped it, if anything.
    std::exception_ptr failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    std::vector<Batch> batches_;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable freed_;
    std::vector<Batch*> free_;
    std::deque<Batch*> full_;
    bool closed_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace decipher
