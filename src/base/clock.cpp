#include "base/clock.h"

#include <atomic>

int fps = 0;

namespace {
// Read by the early connection thread while start-up sets it.
std::atomic<double (*)()> clock_source{nullptr};
}  // namespace

float window_time() {
    double (*source)() = clock_source.load(std::memory_order_acquire);
    return source ? static_cast<float>(source()) : 0.0f;
}

void clock_set_source(double (*source)()) {
    clock_source.store(source, std::memory_order_release);
}
