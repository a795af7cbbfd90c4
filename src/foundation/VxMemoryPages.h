#pragma once

// Fresh anonymous memory is backed page by page as it is first written; each such fault costs
// several microseconds. Memory that is about to be written in full can have its pages brought
// in with one call instead.

#include <cstddef>

// Brings in, ahead of writes, the pages under rows rows of rowBytes bytes from first, stride
// apart: in one call where the rows' pages meet, one a row otherwise. Fresh pages faulted in
// one write at a time cost about twice as much, and a page first read (an exclusive or reads
// before it writes) faults twice. The bytes are left as they are; where the system refuses
// (an older kernel), the writes fault the pages in as before.
void BringInForWriting(unsigned char* first, std::ptrdiff_t stride, std::size_t rowBytes,
                       long rows);
