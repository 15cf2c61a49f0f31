#include "chunk_pipeline.h"

#include <system_error>
#include <utility>

namespace dravelin::py {

ChunkPipeline::ChunkPipeline(int workers, Take take) : take_(std::move(take)), current_(new RawChunk) {
  if (workers <= 0) return;
  // Enough chunks that no worker waits for the caller while another still holds an old one.
  maxInHand_ = 2 * static_cast<std::size_t>(workers) + 2;
  workerCount_ = static_cast<std::size_t>(workers);
  try {
    for (int w = 0; w < workers; ++w) threads_.emplace_back([this, w] { work(static_cast<std::size_t>(w)); });
  } catch (const std::system_error&) {
    // Fewer threads than asked (none at all: the caller's thread takes every chunk).
  }
}

ChunkPipeline::~ChunkPipeline() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

void ChunkPipeline::addColumn(void* column) {
  std::lock_guard<std::mutex> lock(m_);
  Track t;
  t.next = handed_;
  t.column = column;
  tracks_.push_back(t);
  current_->columns.resize(tracks_.size());
}

std::size_t ChunkPipeline::takersOf(const RawChunk& c) const {
  std::size_t n = 0;
  for (std::size_t k = 0; k < c.columns.size(); ++k) n += tracks_[k].column ? 1 : 0;
  return n;
}

void ChunkPipeline::handOver() {
  if (threads_.empty()) {
    for (std::size_t k = 0; k < current_->columns.size(); ++k)
      if (tracks_[k].column) take_(tracks_[k].column, current_->columns[k]);
    current_->reset(tracks_.size());
    return;
  }
  // The caller fills the same small chunk over and over, so that its memory stays in the
  // caller's cache; each fill is appended to the chunk going out, which is handed over once it
  // holds several, so that workers are woken less often.
  if (!outgoing_) {
    {
      std::unique_lock<std::mutex> lock(m_);
      rethrowLocked();
      done_.wait(lock, [&] {
        recycleLocked();
        return failure_ || !free_.empty() || inHand_.size() < maxInHand_;
      });
      rethrowLocked();
      if (!free_.empty()) {
        outgoing_ = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!outgoing_) outgoing_.reset(new RawChunk);
    // The cells of a chunk that was taken are cleared here, on the caller's thread, which owns
    // the objects left in them.
    outgoing_->reset(tracks_.size());
  }
  // Columns added since the chunk going out was started take it from their first cells on.
  outgoing_->columns.resize(tracks_.size());
  for (std::size_t k = 0; k < current_->columns.size(); ++k)
    outgoing_->columns[k].appendFrom(current_->columns[k]);
  outgoing_->rows += current_->rows;
  outgoing_->cells += current_->cells;
  current_->reset(tracks_.size());
  if (++fills_ >= kFillsPerHandOver) publish();
}

void ChunkPipeline::publish() {
  fills_ = 0;
  if (!outgoing_) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    outgoing_->pending = takersOf(*outgoing_);
    inHand_.push_back(std::move(outgoing_));
    ++handed_;
  }
  work_.notify_all();
}

void ChunkPipeline::drain() {
  if (current_->rows) handOver();
  if (threads_.empty()) return;
  publish();
  std::unique_lock<std::mutex> lock(m_);
  done_.wait(lock, [&] {
    if (failure_) return true;
    for (const Track& t : tracks_)
      if (t.column && (t.busy || t.next < handed_)) return false;
    return true;
  });
  rethrowLocked();
  recycleLocked();
}

void ChunkPipeline::recycleLocked() {
  while (!inHand_.empty() && inHand_.front()->pending == 0) {
    free_.push_back(std::move(inHand_.front()));
    inHand_.pop_front();
    ++base_;
  }
}

void ChunkPipeline::rethrowLocked() {
  if (failure_) std::rethrow_exception(failure_);
}

void ChunkPipeline::work(std::size_t self) noexcept {
  std::unique_lock<std::mutex> lock(m_);
  std::size_t scanFrom = 0;  // where its next look through its own columns starts
  for (;;) {
    if (stop_ || failure_) return;
    // A column with a chunk waiting that no other worker is taking: first one of its own
    // (column number self modulo the workers), so that a column's tables and the ends of its
    // arrays stay in one worker's cache; else any other, so that no column waits on a busy
    // worker. Each look starts past the column taken last, so that every column gets its turn.
    const std::size_t n = tracks_.size();
    auto takeable = [&](std::size_t c) {
      const Track& t = tracks_[c];
      return t.column && !t.busy && t.next < handed_;
    };
    std::size_t column = n;
    for (std::size_t k = 0; k < n && column == n; ++k) {
      const std::size_t c = (scanFrom + k) % n;
      if (c % workerCount_ == self && takeable(c)) column = c;
    }
    for (std::size_t k = 0; k < n && column == n; ++k) {
      const std::size_t c = (scanFrom + k) % n;
      if (takeable(c)) column = c;
    }
    if (column == n) {
      work_.wait(lock);
      continue;
    }
    scanFrom = column + 1;
    Track& t = tracks_[column];
    t.busy = true;
    RawChunk* chunk = inHand_[t.next - base_].get();
    void* target = t.column;
    lock.unlock();
    std::exception_ptr failed;
    try {
      take_(target, chunk->columns[column]);
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    Track& u = tracks_[column];  // tracks_ may have grown meanwhile
    u.busy = false;
    ++u.next;
    --chunk->pending;
    if (failed && !failure_) failure_ = failed;
    done_.notify_all();
  }
}

}  // namespace dravelin::py
