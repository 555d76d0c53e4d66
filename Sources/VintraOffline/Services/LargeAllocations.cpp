#include "Services/LargeAllocations.h"

#include <malloc.h>

void keepLargeAllocationsMapped() {
    // Setting the threshold at all turns its dynamic adjustment off; 128 KiB is glibc's own default.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
