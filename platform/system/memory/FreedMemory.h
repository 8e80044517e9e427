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

/// Keeps every block of 4 MiB or more on pages of its own, so that freeing it gives its pages back at once.
/// The allocator would otherwise raise that threshold each time such a block is freed, and from then on place the
/// large buffers of an opening (packs, archives, decoded objects) in its heap, where what they leave between the
/// blocks still in use stays resident after the opening. Blocks this large cost a page mapping more than a heap
/// allocation, which is small against the work of filling them. The library sets this when it is loaded, and again
/// before each opening; process-wide and idempotent; any thread.
void keepLargeBlocksMapped();

}  // namespace tolvo_pdf::macos
