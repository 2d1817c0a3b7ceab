// How many pixels the row counter of a run visits.
#ifndef HUEH_PIXEL_ROW_COUNTER_H
#define HUEH_PIXEL_ROW_COUNTER_H

#include <cstdint>

namespace hueh {

// The number of passes of the plain row loop: the counter starts at
// `position`, steps by `stride` modulo 2^32 and runs while it is below
// position + count * stride (modulo 2^32). Pointers step linearly, so the
// visited pixels are always the first ones of the run. Never more than count.
uint32_t CounterVisits(uint32_t position, uint32_t stride, uint32_t count);

}  // namespace hueh

#endif
