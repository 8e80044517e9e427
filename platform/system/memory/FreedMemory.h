#pragma once

namespace tolvo_pdf::macos {

/// Hands memory that the process has freed back to the operating system. The allocator keeps what a large job
/// freed resident for later allocations; after the opening of a large document that is most of what the opening
/// read and decoded, which the document's later work never needs at once again. Memory still in use is untouched,
/// and a later allocation takes the released pages back as it needs them.
///
/// Takes each allocator arena's lock in turn, so it briefly delays allocations of other threads: call it where
/// the work that freed the memory is done, off the paths that are waited for. Any thread.
void releaseFreedMemory();

}  // namespace tolvo_pdf::macos
