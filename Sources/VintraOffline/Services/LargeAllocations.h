#pragma once
// How the process's allocator treats large blocks, set once at start-up.
//
// The library is a value: every change copies its record list, and every write encodes all of it, so a
// long lecture makes blocks of megabytes that live briefly and grow with each record. glibc raises its
// mmap threshold to the size of each such block that is freed, after which the next, slightly larger
// ones come from the heap, which they fragment: a 4 h import then held about three times the memory it
// uses. A fixed threshold keeps every large block mapped on its own and returned when freed.
void keepLargeAllocationsMapped();
