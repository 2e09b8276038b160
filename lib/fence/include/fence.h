// Electric Fence for a program's own allocations. A program built with EFENCE (cmake/vfx.cmake)
// has the allocation calls of its own code bound at link time to Electric Fence, while the
// shared libraries it uses keep the C library's allocator; see fence.cpp.
#ifndef FENCE_FENCE_H
#define FENCE_FENCE_H

namespace fence {

// Whether p is a live block that Electric Fence handed to the program.
bool owns(const void *p);

}  // namespace fence

#endif
