#pragma once

// Fresh anonymous memory is backed page by page as it is first written; each such fault costs
// several microseconds (in some virtual machines ten or more). Memory that is about to be
// written in full can have its pages brought in with one call instead, and picture-sized
// blocks can be backed by large pages, a fault for each 2 MiB.

#include <cstddef>
#include <memory>

// Brings in, ahead of writes, the pages under rows rows of rowBytes bytes from first, stride
// apart: in one call where the rows' pages meet, one a row otherwise. Fresh pages faulted in
// one write at a time cost about twice as much, and a page first read (an exclusive or reads
// before it writes) faults twice. The bytes are left as they are; where the system refuses
// (an older kernel), the writes fault the pages in as before.
void BringInForWriting(unsigned char* first, std::ptrdiff_t stride, std::size_t rowBytes,
                       long rows);

// Asks that the whole 2 MiB pages inside a block of bytes bytes from first be backed by large
// pages where the system offers them: a picture-sized buffer then faults in once per 2 MiB
// instead of once per 4 KiB, and walks through it miss the address cache less. Blocks under
// kLargePageBlock bytes are left alone, as is memory already backed.
constexpr std::size_t kLargePageBlock = std::size_t(2) << 20;
void AdviseLargePages(void* first, std::size_t bytes);

// A new block of bytes bytes (allocated with new[], its contents unspecified, large pages
// asked for as by AdviseLargePages), every page of which the calling thread has written once.
// A page one thread of the process has written costs the others no fault, whereas a page only
// brought in still costs about half of one on its first write in some virtual machines: a
// second thread that makes the block ahead of the writes takes that cost off the thread that
// writes it. Null when no memory could be had.
std::unique_ptr<unsigned char[]> WrittenBlock(std::size_t bytes);
