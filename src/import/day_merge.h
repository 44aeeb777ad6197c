// The rule by which the archive merges sources that overlap in time (two
// bouncers in one channel, overlapping exports): equal events, those of
// one instant at the coarser resolution of the two (the second, or the
// minute when one of them gave no seconds) and of one kind, nicks, text,
// message id and channel, count as many times as the source holding most
// of them has them. A channel is told apart from another whatever the case
// of its letters; one that a source does not know (kUnnamedChannel) is
// that of the others' events it matches, so that a log named without its
// channel still merges with one named with it. The result depends on the sources alone, never on the order in
// which they were imported.
#pragma once

#include <cstdint>
#include <vector>

#include "import/day_block.h"

namespace loquax::import {

// One source's events of a day, in the order of the source.
struct SourceDay {
  uint32_t rank = 0;  // the source's place in the archive's order of sources
  std::vector<StoredEvent> events;
};

// The events of one day that several sources hold, each equal event once
// for every time the source holding most of them has it, in an order that
// keeps the order of every source where the sources agree, and else the
// order of time; an event held by several is taken from the source that
// gave its second, then from one that knows its channel, then from the
// first by rank. sources are in rank order.
void merge_day(const std::vector<SourceDay>& sources, std::vector<const StoredEvent*>& out);

}  // namespace loquax::import
