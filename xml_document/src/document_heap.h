// The memory manager of every document the layer parses: it keeps a bounded
// number of the DOM's large heap blocks mapped for the next document.
//
// A Xerces document carves its nodes out of heap blocks that grow to 512 KiB
// and frees them all when it is released; the C library hands them back to
// the kernel, so each large parse page-faults and zeroes its whole tree again
// (about 180 MiB for a 20 MiB message). Here the first kSlots such blocks of
// all documents alive at once come from one region mapped at start: a
// released document's slots stay resident and serve the next document
// without faults. What this holds beyond the documents' own use is at most
// the region's touched slots, kSlots × 512 KiB = 32 MiB, and only once a
// document of at least that size was parsed; it is never given back while
// the process runs. Every other allocation goes to the global allocator.
//
// allocate and deallocate may be called from any thread (slots are taken and
// given back with atomic operations).
#pragma once

#include <xercesc/framework/MemoryManager.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nuvex::orvo::xml {

class DocumentHeap : public xercesc::MemoryManager {
public:
    // The size of Xerces' largest DOM heap block (kMaxHeapAllocSize).
    static constexpr std::size_t kBlock = 512 * 1024;
    // One bit of the free map each.
    static constexpr std::size_t kSlots = 64;

    DocumentHeap();
    ~DocumentHeap() override;

    xercesc::MemoryManager* getExceptionMemoryManager() override;
    void* allocate(XMLSize_t size) override;
    void deallocate(void* p) override;

    // Slots in use now, for tests.
    std::size_t slotsInUse() const;

private:
    char* region_ = nullptr;              // kSlots × kBlock, or null when it could not be mapped
    std::atomic<std::uint64_t> used_{0};  // bit i: slot i is handed out
};

// The one heap of the process; never destroyed, so documents released as
// the process ends still find it.
DocumentHeap& documentHeap();

}  // namespace nuvex::orvo::xml
