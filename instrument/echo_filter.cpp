/*
 * Removes the line's echo of a written frame from what is received. After Expect, incoming bytes
 * are compared with the frame and held back while they match its start. A full match drops the
 * echo and sets echoed_. A mismatch, or a chunk arriving after kEchoWindowMs, gives the held
 * chunks back in order.
 */
#include "instrument/echo_filter.h"

#include <utility>

void EchoFilter::Expect(std::span<const uint8_t> frame, long long nowMs)
{
    // What was held for the frame before came ahead of this write: the line's own.
    GiveBackHeld();
    frame_.assign(frame.begin(), frame.end());
    writtenAt_ = nowMs;
    watching_ = !frame_.empty();
    matched_ = 0;
}

void EchoFilter::GiveBackHeld()
{
    for (Bytes& chunk : held_) out_.push_back(std::move(chunk));
    held_.clear();
    watching_ = false;
}

std::vector<EchoFilter::Bytes> EchoFilter::Filter(std::span<const uint8_t> chunk, long long nowMs)
{
    if (watching_ && nowMs - writtenAt_ > kEchoWindowMs) GiveBackHeld();  // too late for an echo
    if (watching_ && !chunk.empty()) {
        for (size_t i = 0; i < chunk.size(); ++i) {
            // matched_ carries across chunks, so an echo split over reads still matches; on a
            // mismatch the whole current chunk, including its matched prefix, follows the held
            // chunks.
            if (chunk[i] != frame_[matched_]) {
                GiveBackHeld();  // another byte came first: no echo
                break;
            }
            if (++matched_ == frame_.size()) {
                echoed_ = true;
                watching_ = false;
                // Held chunks were echo bytes and are dropped; only the bytes after the echo
                // continue. For example, with a 5-byte frame, 3 held and a 4-byte chunk, two bytes
                // pass through.
                held_.clear();
                chunk = chunk.subspan(i + 1);
                break;
            }
        }
        if (watching_) {
            held_.emplace_back(chunk.begin(), chunk.end());
            chunk = {};
        }
    }
    if (!chunk.empty()) out_.emplace_back(chunk.begin(), chunk.end());
    return std::exchange(out_, {});
}

// Unlike Expect, held and unreturned bytes are dropped rather than given back.
void EchoFilter::Reset()
{
    frame_.clear();
    watching_ = false;
    matched_ = 0;
    held_.clear();
    out_.clear();
    echoed_ = false;
}
